#pragma once
// The hex byte field as a widget: draws the model's text in a fixed-pitch font with the
// selected digit highlighted and the bytes beyond a length choice in grey. It takes keys and
// clicks only; paste, drops, middle-click selection and input methods have no way in.

#include <QWidget>
#include <cstdint>
#include <span>

#include "app/navigation/hex_byte_field.h"

namespace tenrec::ui {

class HexByteEdit : public QWidget {
    Q_OBJECT
public:
    explicit HexByteEdit(std::size_t byteCount, QWidget* parent = nullptr);

    void SetBytes(std::span<const std::uint8_t> bytes);
    /// The field's text (what the parse rule reads).
    [[nodiscard]] QString Text() const;
    [[nodiscard]] const navigation::HexByteField& Model() const noexcept { return m_field; }
    /// Length choice 1..16: the bytes beyond it are drawn grey.
    void SetLengthChoice(std::size_t length);
    /// The field Up moves to (from a mask field) and the one Down moves to (from a value field).
    void SetFieldAbove(HexByteEdit* field) noexcept { m_above = field; }
    void SetFieldBelow(HexByteEdit* field) noexcept { m_below = field; }
    /// Puts the caret on `column` (a digit).
    void SetCaret(std::size_t column);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

    /// The fixed-pitch font of the fields and their headers.
    [[nodiscard]] static QFont FieldFont();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    [[nodiscard]] int ColumnAt(int x) const;
    [[nodiscard]] int TextLeft() const;

    navigation::HexByteField m_field;
    HexByteEdit* m_above = nullptr;
    HexByteEdit* m_below = nullptr;
};

}  // namespace tenrec::ui
