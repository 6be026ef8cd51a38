/*
 * Builds the frame shared by the search dialogs: a fields layout on the left, filled by subclasses
 * through Fields, and a button column on the right. Both search buttons go through Press, which
 * records the direction and accepts only when the subclass's Store returns true, so exec returns
 * Accepted only after a successful Store. Messages go through one process-wide Messenger when one
 * is set, otherwise through a warning box. The radio-box helpers map stored codes onto three radio
 * buttons, and ChoiceValue maps the checked one back to a code.
 */
#include "app/ui/navigation/search_dialog_frame.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/navigation/search_dialog_models.h"

namespace tenrec::ui {
namespace {

// A function-local static, empty until SetMessenger. It is shared by every dialog, so a
// replacement stays in effect until it is set again.
SearchDialogFrame::Messenger& CurrentMessenger() {
    static SearchDialogFrame::Messenger messenger;
    return messenger;
}

}  // namespace

void SearchDialogFrame::SetMessenger(Messenger messenger) { CurrentMessenger() = std::move(messenger); }

void SearchDialogFrame::ShowMessage(QWidget* parent, const QString& text) {
    if (CurrentMessenger()) {
        CurrentMessenger()(parent, text);
        return;
    }
    // A warning box with an empty title and only an OK button.
    QMessageBox::warning(parent, QString(), text, QMessageBox::Ok);
}

SearchDialogFrame::SearchDialogFrame(const QString& caption, navigation::SearchState& state, QWidget* parent)
    : QDialog(parent), m_state(state) {
    setWindowTitle(caption);
    auto* layout = new QHBoxLayout(this);
    m_fields = new QVBoxLayout;
    // Stretch 1 gives the fields all the spare width; the button column keeps its natural width.
    layout->addLayout(m_fields, 1);
    auto* buttons = new QVBoxLayout;
    m_next = new QPushButton(QStringLiteral("後方向(Next)\nサーチ"), this);
    m_prev = new QPushButton(QStringLiteral("前方向(Prev.)\nサーチ"), this);
    m_cancel = new QPushButton(QStringLiteral("キャンセル"), this);
    m_next->setObjectName(QStringLiteral("next"));
    m_prev->setObjectName(QStringLiteral("prev"));
    m_cancel->setObjectName(QStringLiteral("cancel"));
    // Next is the default button, so Enter searches forward.
    m_next->setDefault(true);
    buttons->addWidget(m_next);
    buttons->addWidget(m_prev);
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);
    connect(m_next, &QPushButton::clicked, this, [this] { Press(navigation::Direction::Next); });
    connect(m_prev, &QPushButton::clicked, this, [this] { Press(navigation::Direction::Previous); });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void SearchDialogFrame::Press(navigation::Direction direction) {
    // The direction is recorded before Store, so ChosenDirection reflects the last pressed button
    // even when Store rejects the input.
    m_direction = direction;
    if (Store(direction)) accept();
}

void SearchDialogFrame::SetSearchEnabled(bool enabled) {
    m_next->setEnabled(enabled);
    m_prev->setEnabled(enabled);
}

namespace {

QGroupBox* MakeChoiceBox(QWidget* parent, const char* name, const QString& both, const QString& first,
                         const QString& second, std::uint8_t stored, QButtonGroup*& group) {
    auto* box = new QGroupBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    group = new QButtonGroup(box);
    auto* layout = new QVBoxLayout(box);
    // The combined choice comes first with code 3, then the first and the second with codes 1 and
    // 2.
    const std::pair<const QString*, int> entries[] = {{&both, 3}, {&first, 1}, {&second, 2}};
    // The radio whose code equals ChoiceOf(stored) starts checked; if none matches, none is
    // checked.
    const std::uint8_t chosen = navigation::ChoiceOf(stored);
    for (const auto& [text, code] : entries) {
        auto* radio = new QRadioButton(*text, box);
        // Using the codes as button ids lets checkedId return the code directly.
        group->addButton(radio, code);
        layout->addWidget(radio);
        if (code == chosen) radio->setChecked(true);
    }
    return box;
}

}  // namespace

std::uint8_t ChoiceValue(const QButtonGroup& group) {
    const int id = group.checkedId();
    // With no radio checked, checkedId is -1, which maps to 3 like any id other than 1 or 2.
    return static_cast<std::uint8_t>(id == 1 || id == 2 ? id : 3);
}

QGroupBox* MakeSideBox(QWidget* parent, std::uint8_t stored, QButtonGroup*& group) {
    // The object names "side" and "direction" let the two boxes be looked up by findChild.
    return MakeChoiceBox(parent, "side", QStringLiteral("Request and Complete"),
                         QStringLiteral("Request Packet のみ"), QStringLiteral("Complete Packet\u3000のみ"),
                         stored, group);
}

QGroupBox* MakeDirectionBox(QWidget* parent, std::uint8_t stored, QButtonGroup*& group) {
    return MakeChoiceBox(parent, "direction", QStringLiteral("Data IN and Data OUT "),
                         QStringLiteral("Data IN のみ"), QStringLiteral("Data OUT のみ"), stored, group);
}

}  // namespace tenrec::ui
