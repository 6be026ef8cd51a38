#pragma once
// The hex byte field: an overtype text that always holds N bytes (1, 8 or 16) as
// " 00:01:02:03:04:05:06:07-08:09:0A:0B:0C:0D:0E:0F", with a caret that always sits on one
// hex digit. Only typing a hex digit changes the text; every other edit is refused.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tenrec::navigation {

/// Column headers above 16-byte and 8-byte fields.
inline constexpr std::string_view kHexHeader16 = ":+0:+1:+2:+3:+4:+5:+6:+7-+8:+9:+A:+B:+C:+D:+E:+F  ";
inline constexpr std::string_view kHexHeader8 = ":+0:+1:+2:+3:+4:+5:+6:+7";

/// Grey for the bytes beyond a field's length choice.
inline constexpr std::uint32_t kBeyondLengthRgb = 0xC0C0C0;

/// Reads `text` into `buffer`: pieces split at runs of ":- _.,;", each read as hexadecimal
/// (optional "0x", up to the first non-hex character, none gives 0), the lowest byte of each
/// stored in turn. Bytes after the last piece keep their values. Never fails.
void ParseHexBytes(std::string_view text, std::span<std::uint8_t> buffer) noexcept;

/// The field's text for `bytes`.
[[nodiscard]] std::string FormatHexBytes(std::span<const std::uint8_t> bytes);

enum class FieldKey : std::uint8_t { Left, Right, Up, Down, Other };

/// What a key asks of the window besides the caret move.
enum class FieldMove : std::uint8_t { None, ToFieldAbove, ToFieldBelow };

class HexByteField {
public:
    /// A field of `byteCount` bytes (1..16), all zero, caret on the first digit.
    explicit HexByteField(std::size_t byteCount);

    /// Shows `bytes` (the first ByteCount() of them; missing ones are 0). The caret stays.
    void SetBytes(std::span<const std::uint8_t> bytes);
    /// Replaces the text as a whole (a text from elsewhere), parsed onto the bytes shown.
    void SetText(std::string_view text);

    [[nodiscard]] const std::string& Text() const noexcept { return m_text; }
    [[nodiscard]] std::size_t ByteCount() const noexcept { return m_byteCount; }
    /// Column of the selected digit.
    [[nodiscard]] std::size_t Caret() const noexcept { return m_caret; }
    /// The bytes of the text read onto `buffer` (its first ByteCount() bytes).
    void ParseInto(std::span<std::uint8_t> buffer) const noexcept;

    /// A typed character: a hex digit (either case) overwrites the selected digit in upper case
    /// and moves right; whether it was taken.
    bool Type(char32_t character);
    /// A navigation key; Up and Down only ask the window to move to the paired field.
    FieldMove Key(FieldKey key, bool control);
    /// A click on `column`: that digit, or the first digit of the byte whose separator it hit.
    void Click(std::ptrdiff_t column);
    /// Puts the caret on `column` (clamped to a digit), as Click does.
    void SetCaret(std::size_t column) { Click(static_cast<std::ptrdiff_t>(column)); }

    /// Length choice 1..N: the first 3·L columns are drawn black, the rest grey.
    void SetLengthChoice(std::size_t length) noexcept;
    /// Columns drawn black (the whole text without a length choice).
    [[nodiscard]] std::size_t BlackColumns() const noexcept { return m_blackColumns; }

private:
    [[nodiscard]] bool IsDigitColumn(std::size_t column) const noexcept {
        return column < m_text.size() && column % 3 != 0;
    }

    std::size_t m_byteCount;
    std::string m_text;
    std::size_t m_caret = 1;
    std::size_t m_blackColumns;
};

/// A number as the dialogs read it: optional sign, "0x" hexadecimal, a leading "0" octal,
/// else decimal, stopping at the first character that does not fit, as unsigned 32 bits.
/// Overflow gives 0xFFFFFFFF, a minus sign negates (so "-1" gives 0xFFFFFFFF), no digits give 0.
[[nodiscard]] std::uint32_t ReadUnsigned(std::string_view text) noexcept;

}  // namespace tenrec::navigation
