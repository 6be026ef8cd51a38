/*
 * Builds the option dialog asked before the CDB log export: one check box whose long text sits in
 * a wrapping label beside it, inside a group with a caution note, under an intro text and above
 * the export and cancel buttons. The box starts from the value passed in, and only accept copies
 * its state into m_senseOption, so a rejected dialog still reports the starting value. The layout
 * has a fixed size, so the labels' minimum widths decide how wide the dialog is.
 */
#include "app/ui/export/dlg_cdb_csv_setting.h"

#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace tenrec::ui {
namespace {

// The dialog's own texts.
constexpr const char* kCaption = "CDB を書き出し";
constexpr const char* kIntroText =
    "MassStorage BulkOnly プロトコルに含まれる CDB コマンドを\n CSVファイルに書き出します。";
constexpr const char* kCautionText =
    "このチェックを有効にした場合の表示データ・CSV書き出しデータは、必ずしも正しいとは限りません。"
    "また、検索に時間がかかるため、動作が重くなる場合があります。";
constexpr const char* kGroupText = "MassStorage Class BulkOnly Protocol";
constexpr const char* kSenseText =
    "CBW CDB が RequestSenseの場合、センスデータと思われるデータを検索し、Information に表示する／"
    "CDB を CSVファイルに書き出し時にセンスキー情報を含める";
constexpr int kTextWidth = 430;

// The long check box text wraps in a label beside a box without text; a click on the label
// toggles the box, as a click on a check box's own text would.
class ToggleLabel : public QLabel {
public:
    ToggleLabel(const QString& text, QCheckBox& box) : QLabel(text), m_box(box) {
        setWordWrap(true);
        // The buddy link ties the label to the box, so focus given through the label goes to the
        // box.
        setBuddy(&box);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // The release must fall inside the label, so pressing on it and dragging away does not
        // toggle; the base handler runs in both cases.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) m_box.toggle();
        QLabel::mouseReleaseEvent(event);
    }

private:
    // Held by reference, so the box must live at least as long as the label; in this dialog both
    // become children of the same window.
    QCheckBox& m_box;
};

// With the dialog's fixed-size layout, this minimum width is what keeps a word-wrapped text from
// being squeezed narrow.
QLabel* WrappedLabel(const QString& text) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setMinimumWidth(kTextWidth);
    return label;
}

}  // namespace

DlgCdbCsvSetting::DlgCdbCsvSetting(bool senseOption, QWidget* parent)
    : QDialog(parent), m_senseOption(senseOption) {
    setObjectName(QStringLiteral("DlgCdbCsvSetting"));
    setWindowTitle(QString::fromUtf8(kCaption));

    m_check = new QCheckBox;
    m_check->setObjectName(QStringLiteral("check1044"));
    // The box has no text of its own, so its accessible name carries the label's text.
    m_check->setAccessibleName(QString::fromUtf8(kSenseText));
    m_check->setChecked(senseOption);
    auto* senseLabel = new ToggleLabel(QString::fromUtf8(kSenseText), *m_check);
    // Thirty less than the other texts, leaving room for the box, so the row of box and label
    // comes out about as wide as the full-width labels.
    senseLabel->setMinimumWidth(kTextWidth - 30);
    auto* senseRow = new QHBoxLayout;
    // AlignTop keeps the box beside the first line when the label wraps onto several lines.
    senseRow->addWidget(m_check, 0, Qt::AlignTop);
    senseRow->addWidget(senseLabel, 1);

    auto* group = new QGroupBox(QString::fromUtf8(kGroupText));
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->addLayout(senseRow);
    groupLayout->addWidget(WrappedLabel(QString::fromUtf8(kCautionText)));

    auto* ok = new QPushButton(QStringLiteral("書き出し"));
    ok->setObjectName(QStringLiteral("ok"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("キャンセル"));
    cancel->setObjectName(QStringLiteral("cancel"));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(WrappedLabel(QString::fromUtf8(kIntroText)));
    layout->addSpacing(6);
    layout->addWidget(group);
    layout->addSpacing(6);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void DlgCdbCsvSetting::accept() {
    // Read before QDialog::accept closes the dialog; reject never runs this, so cancelling leaves
    // the value given to the constructor.
    m_senseOption = m_check->isChecked();
    QDialog::accept();
}

}  // namespace tenrec::ui
