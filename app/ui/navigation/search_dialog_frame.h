#pragma once
// What every search dialog shares: the two search buttons (Next is the default) and
// "キャンセル", the direction the pressed button chose, and the check that keeps the dialog
// open with a message when an input is wrong. The radio groups of the packet side and the
// data direction are here too.

#include <QDialog>
#include <QString>
#include <functional>

#include "app/navigation/search_state.h"

class QButtonGroup;
class QGroupBox;
class QPushButton;
class QVBoxLayout;

namespace tenrec::ui {

class SearchDialogFrame : public QDialog {
    Q_OBJECT
public:
    /// Shows a message over the dialog (a warning box unless replaced, as tests do).
    using Messenger = std::function<void(QWidget* parent, const QString& text)>;
    static void SetMessenger(Messenger messenger);
    static void ShowMessage(QWidget* parent, const QString& text);

    [[nodiscard]] navigation::Direction ChosenDirection() const noexcept { return m_direction; }
    [[nodiscard]] QPushButton& NextButton() const noexcept { return *m_next; }
    [[nodiscard]] QPushButton& PrevButton() const noexcept { return *m_prev; }
    [[nodiscard]] QPushButton& CancelButton() const noexcept { return *m_cancel; }

protected:
    SearchDialogFrame(const QString& caption, navigation::SearchState& state, QWidget* parent);
    /// Validates and writes the inputs into the state; false keeps the dialog open (after
    /// showing why).
    virtual bool Store(navigation::Direction direction) = 0;
    /// Where the dialog's own fields go, above the buttons.
    [[nodiscard]] QVBoxLayout& Fields() const noexcept { return *m_fields; }
    void SetSearchEnabled(bool enabled);

    navigation::SearchState& m_state;

private:
    void Press(navigation::Direction direction);

    QVBoxLayout* m_fields = nullptr;
    QPushButton* m_next = nullptr;
    QPushButton* m_prev = nullptr;
    QPushButton* m_cancel = nullptr;
    navigation::Direction m_direction = navigation::Direction::Next;
};

/// Three radio buttons in a box with the codes 3, 1, 2 as ids; a stored value that is not 1 or
/// 2 checks the one with code 3. The packet side choice and the data direction choice.
[[nodiscard]] QGroupBox* MakeSideBox(QWidget* parent, std::uint8_t stored, QButtonGroup*& group);
[[nodiscard]] QGroupBox* MakeDirectionBox(QWidget* parent, std::uint8_t stored, QButtonGroup*& group);
/// The code of the checked radio.
[[nodiscard]] std::uint8_t ChoiceValue(const QButtonGroup& group);

}  // namespace tenrec::ui
