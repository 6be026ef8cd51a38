/*
 * Builds the filter dialog from a FilterForm made out of the current settings, the valid packet
 * count and the endpoint table. On each change, ReadForm copies every control into the form, the
 * rule for the changed control edits it, and ShowForm writes the form back and sets each control's
 * enabled state from FilterEnablesOf. m_showing stops the signals raised by those writes from
 * starting the cycle again. "OK" reads the form once more and asks AcceptFilter for settings; a
 * refusal shows its message and keeps the dialog open, otherwise m_result holds the new settings.
 */
#include "app/ui/navigation/filter_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "app/navigation/search_dialog_models.h"
#include "app/ui/navigation/search_dialog_frame.h"

namespace tenrec::ui {
namespace {

// The length is passed explicitly, so the view needs no terminating null.
QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Without ItemIsSelectable, rows can only be checked, never selected. The item is created with the
// list as its parent, which takes ownership of it.
QListWidgetItem* CheckItem(QListWidget& list, const QString& text, bool checked) {
    auto* item = new QListWidgetItem(text, &list);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    return item;
}

/// Makes `list` as wide as its longest entry (check box included) beside its scroll bar, so
/// no URB function name is cut.
void FitToWidestEntry(QListWidget& list) {
    // sizeHintForColumn(0) covers the widest text together with its check indicator; the frame
    // counts twice, once per side. For example, an entry 180 wide with a 1-pixel frame and a
    // 17-pixel scroll bar gives 180 + 2 + 17 = 199.
    const int scrollBar = list.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &list);
    list.setMinimumWidth(list.sizeHintForColumn(0) + 2 * list.frameWidth() + scrollBar);
}

}  // namespace

// Members are initialised in declaration order. m_form comes before the widgets, so MakeSideBox
// can read m_form.side. m_side comes before m_sideBox, so the group that MakeSideBox stores
// through it is not overwritten afterwards.
DlgFilter::DlgFilter(const document::FilterSettings& settings, std::uint32_t validCount,
                     const document::EndpointTable& allEndpoints, QWidget* parent)
    : QDialog(parent),
      m_settings(settings),
      m_form(navigation::FilterFormOf(settings, validCount, allEndpoints)),
      m_enabled(new QCheckBox(QStringLiteral("フィルタ有効"), this)),
      m_rangeGroup(new QGroupBox(this)),
      m_rangeOn(new QCheckBox(QStringLiteral("パケット範囲"), this)),
      m_start(new QLineEdit(this)),
      m_end(new QLineEdit(this)),
      m_sideBox(MakeSideBox(this, m_form.side, m_side)),
      m_endpointOn(new QCheckBox(QStringLiteral("エンドポイント"), this)),
      m_endpoints(new QListWidget(this)),
      m_functionOn(new QCheckBox(QStringLiteral("URB Function"), this)),
      m_functions(new QListWidget(this)),
      m_checkAll(new QPushButton(QStringLiteral("Check all"), this)),
      m_uncheckAll(new QPushButton(QStringLiteral("Uncheck all"), this)),
      m_cbwCswOn(new QCheckBox(QStringLiteral("CBW/CSW フィルタ \n(for MassStorage BulkOnly)"), this)),
      m_lunOnly(new QCheckBox(QStringLiteral("特定の LUN\n のみとする"), this)),
      m_lun(new QLineEdit(this)) {
    setWindowTitle(QStringLiteral("フィルタ設定"));
    // The side radios read "Request Packet のみ" here, without the ideographic space.
    m_side->button(2)->setText(QStringLiteral("Complete Packet のみ"));
    // Row i of each list stands for index i of the form; ReadForm and ShowForm rely on that
    // pairing.
    for (const navigation::FilterEndpointItem& item : m_form.endpoints)
        CheckItem(*m_endpoints, Q(item.text), item.checked);
    const std::vector<navigation::CodeChoice> functions = navigation::UrbFunctionChoiceList();
    // The rows follow m_form.functions, each labelled by the choice at the same index.
    for (std::size_t i = 0; i < m_form.functions.size(); ++i)
        CheckItem(*m_functions, Q(functions[i].text), m_form.functions[i]);
    // Both lists are sized only after they are filled, since the width comes from their entries.
    FitToWidestEntry(*m_endpoints);
    FitToWidestEntry(*m_functions);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_enabled);
    auto* rangeLayout = new QHBoxLayout(m_rangeGroup);
    rangeLayout->addWidget(m_rangeOn);
    rangeLayout->addWidget(new QLabel(QStringLiteral("開始番号"), this));
    rangeLayout->addWidget(m_start);
    rangeLayout->addWidget(new QLabel(QStringLiteral("終了番号"), this));
    rangeLayout->addWidget(m_end);
    layout->addWidget(m_rangeGroup);
    layout->addWidget(m_sideBox);
    auto* conditions = new QGridLayout;
    conditions->addWidget(m_endpointOn, 0, 0);
    conditions->addWidget(m_endpoints, 1, 0);
    conditions->addWidget(m_functionOn, 0, 1);
    conditions->addWidget(m_functions, 1, 1);
    auto* functionButtons = new QHBoxLayout;
    functionButtons->addWidget(m_checkAll);
    functionButtons->addWidget(m_uncheckAll);
    conditions->addLayout(functionButtons, 2, 1);
    auto* cbw = new QVBoxLayout;
    cbw->addWidget(m_cbwCswOn);
    cbw->addWidget(m_lunOnly);
    cbw->addWidget(m_lun);
    cbw->addStretch(1);
    conditions->addLayout(cbw, 1, 2);
    layout->addLayout(conditions);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(QStringLiteral("キャンセル"), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &DlgFilter::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // The controls are filled before any signal is connected, so this first fill applies no rule.
    ShowForm();
    connect(m_enabled, &QCheckBox::toggled, this, [this] { Changed(&navigation::OnFilterEnabledChanged); });
    // No rule applies here; the form is shown again only so the enabled states follow the box.
    connect(m_rangeOn, &QCheckBox::toggled, this, [this] { Changed(nullptr); });
    connect(m_endpointOn, &QCheckBox::toggled, this, [this] { Changed(&navigation::OnEndpointBoxChanged); });
    connect(m_functionOn, &QCheckBox::toggled, this, [this] { Changed(&navigation::OnFunctionBoxChanged); });
    // clicked, unlike toggled, fires only for the user's own click, so ShowForm's setChecked never
    // triggers this rule.
    connect(m_cbwCswOn, &QCheckBox::clicked, this, [this] { Changed(&navigation::OnCbwCswBoxClicked); });
    connect(m_lunOnly, &QCheckBox::toggled, this, [this] { Changed(nullptr); });
    // The controls are read first so edits not yet in the form survive ShowForm rewriting every
    // control.
    connect(m_checkAll, &QPushButton::clicked, this, [this] {
        ReadForm();
        navigation::SetAllFunctions(m_form, true);
        ShowForm();
    });
    connect(m_uncheckAll, &QPushButton::clicked, this, [this] {
        ReadForm();
        navigation::SetAllFunctions(m_form, false);
        ShowForm();
    });
}

// The guard drops signals raised by ShowForm's own writes; a null rule only refreshes the
// controls.
void DlgFilter::Changed(void (*rule)(navigation::FilterForm&) noexcept) {
    if (m_showing) return;
    ReadForm();
    if (rule != nullptr) rule(m_form);
    ShowForm();
}

void DlgFilter::ReadForm() {
    m_form.enabled = m_enabled->isChecked();
    m_form.rangeOn = m_rangeOn->isChecked();
    m_form.rangeStart = m_start->text().toStdString();
    m_form.rangeEnd = m_end->text().toStdString();
    // The checked radio of the side group gives the form's side value.
    m_form.side = ChoiceValue(*m_side);
    m_form.endpointOn = m_endpointOn->isChecked();
    for (int i = 0; i < m_endpoints->count(); ++i) {
        m_form.endpoints[static_cast<std::size_t>(i)].checked =
            m_endpoints->item(i)->checkState() == Qt::Checked;
    }
    m_form.functionOn = m_functionOn->isChecked();
    for (int i = 0; i < m_functions->count(); ++i) {
        m_form.functions[static_cast<std::size_t>(i)] = m_functions->item(i)->checkState() == Qt::Checked;
    }
    m_form.cbwCswOn = m_cbwCswOn->isChecked();
    m_form.lunOnly = m_lunOnly->isChecked();
    m_form.lun = m_lun->text().toStdString();
}

// The values are written first, then every enabled state is worked out from the form just shown.
void DlgFilter::ShowForm() {
    m_showing = true;
    m_enabled->setChecked(m_form.enabled);
    m_rangeOn->setChecked(m_form.rangeOn);
    m_start->setText(Q(m_form.rangeStart));
    m_end->setText(Q(m_form.rangeEnd));
    m_endpointOn->setChecked(m_form.endpointOn);
    for (int i = 0; i < m_endpoints->count(); ++i) {
        m_endpoints->item(i)->setCheckState(
            m_form.endpoints[static_cast<std::size_t>(i)].checked ? Qt::Checked : Qt::Unchecked);
    }
    m_functionOn->setChecked(m_form.functionOn);
    for (int i = 0; i < m_functions->count(); ++i) {
        m_functions->item(i)->setCheckState(m_form.functions[static_cast<std::size_t>(i)] ? Qt::Checked
                                                                                          : Qt::Unchecked);
    }
    m_cbwCswOn->setChecked(m_form.cbwCswOn);
    m_lunOnly->setChecked(m_form.lunOnly);
    m_lun->setText(Q(m_form.lun));

    const navigation::FilterEnables enables = navigation::FilterEnablesOf(m_form);
    m_rangeGroup->setEnabled(enables.range);
    m_start->setEnabled(enables.rangeNumbers);
    m_end->setEnabled(enables.rangeNumbers);
    m_sideBox->setEnabled(enables.range);
    m_endpointOn->setEnabled(enables.conditions);
    m_functionOn->setEnabled(enables.conditions);
    m_cbwCswOn->setEnabled(enables.conditions);
    m_endpoints->setEnabled(enables.endpointList);
    m_functions->setEnabled(enables.functionList);
    m_checkAll->setEnabled(enables.functionList);
    m_uncheckAll->setEnabled(enables.functionList);
    m_lunOnly->setEnabled(enables.lunBox);
    m_lun->setEnabled(enables.lunNumber);
    m_showing = false;
}

// A failed check leaves result.settings empty and keeps the dialog open with the message.
// Otherwise the settings are stored before QDialog::accept, so Accepted() holds them once exec
// returns.
void DlgFilter::accept() {
    ReadForm();
    const navigation::FilterAccept result = navigation::AcceptFilter(m_settings, m_form);
    if (!result.settings) {
        SearchDialogFrame::ShowMessage(this, Q(result.message));
        return;
    }
    m_result = *result.settings;
    QDialog::accept();
}

}  // namespace tenrec::ui
