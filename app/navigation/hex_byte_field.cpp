/*
 * Parses and formats hex byte strings, and runs a fixed-width field that edits them in place. Each
 * byte takes three columns, a separator then two digits, so column 3k is byte k's separator and
 * columns 3k+1 and 3k+2 are its digits. The field keeps its caret on digit columns and overwrites
 * on Type. When new text is set, it re-parses its own text first. ReadUnsigned reads numbers with
 * C-style base prefixes.
 */
#include "app/navigation/hex_byte_field.h"

#include <algorithm>

namespace tenrec::navigation {
namespace {

constexpr std::string_view kSeparators = ":- _.,;";
constexpr char kHexDigits[] = "0123456789ABCDEF";

int HexValue(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Example: "0x1234" and "1234" both give 0x34. Reading stops at the first non-hex character, so
// "zz" gives 0.
std::uint8_t PieceByte(std::string_view piece) noexcept {
    if (piece.size() >= 2 && piece[0] == '0' && (piece[1] == 'x' || piece[1] == 'X')) piece.remove_prefix(2);
    std::uint32_t value = 0;
    for (const char c : piece) {
        const int digit = HexValue(c);
        if (digit < 0) break;
        value = (value << 4) | static_cast<std::uint32_t>(digit);  // only the lowest byte counts
    }
    return static_cast<std::uint8_t>(value);
}

}  // namespace

// Runs of separators split the pieces. Once the buffer is full the rest of the text is ignored,
// and slots after the last piece keep what they held: "12:3-" into three bytes writes only 0x12
// and 0x03.
void ParseHexBytes(std::string_view text, std::span<std::uint8_t> buffer) noexcept {
    std::size_t stored = 0;
    std::size_t at = text.find_first_not_of(kSeparators);
    while (at != std::string_view::npos && stored < buffer.size()) {
        const std::size_t end = std::min(text.find_first_of(kSeparators, at), text.size());
        buffer[stored++] = PieceByte(text.substr(at, end - at));
        at = text.find_first_not_of(kSeparators, end);
    }
}

std::string FormatHexBytes(std::span<const std::uint8_t> bytes) {
    std::string text;
    text.reserve(bytes.size() * 3);
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        // A leading space, '-' before the ninth byte and ':' elsewhere; {0xAB,0x01} gives "
        // AB:01".
        text += k == 0 ? ' ' : (k == 8 ? '-' : ':');
        text += kHexDigits[bytes[k] >> 4];
        text += kHexDigits[bytes[k] & 0x0F];
    }
    return text;
}

// The byte count is clamped to 1..16 to fit the 16-byte buffers that SetBytes and SetText use.
HexByteField::HexByteField(std::size_t byteCount)
    : m_byteCount(std::clamp<std::size_t>(byteCount, 1, 16)), m_blackColumns(m_byteCount * 3) {
    SetBytes({});
}

void HexByteField::SetBytes(std::span<const std::uint8_t> bytes) {
    std::uint8_t shown[16]{};
    // Missing bytes show as 00, and extra ones are ignored.
    std::copy_n(bytes.begin(), std::min(bytes.size(), m_byteCount), shown);
    m_text = FormatHexBytes(std::span<const std::uint8_t>(shown, m_byteCount));
}

void HexByteField::SetText(std::string_view text) {
    std::uint8_t bytes[16]{};
    // Starting from the shown bytes means new text replaces only as many bytes as it has: "AA" on
    // " 01:02:03" gives " AA:02:03".
    ParseInto(bytes);
    ParseHexBytes(text, std::span<std::uint8_t>(bytes, m_byteCount));
    SetBytes(std::span<const std::uint8_t>(bytes, m_byteCount));
}

void HexByteField::ParseInto(std::span<std::uint8_t> buffer) const noexcept {
    ParseHexBytes(m_text, buffer.first(std::min(buffer.size(), m_byteCount)));
}

bool HexByteField::Type(char32_t character) {
    if (character > 0x7F) return false;
    const int digit = HexValue(static_cast<char>(character));
    if (digit < 0) return false;
    // The digit goes in uppercase at the caret, which then moves right past any separator.
    m_text[m_caret] = kHexDigits[digit];
    static_cast<void>(Key(FieldKey::Right, false));
    return true;
}

FieldMove HexByteField::Key(FieldKey key, bool control) {
    const std::ptrdiff_t last = static_cast<std::ptrdiff_t>(m_text.size()) - 1;
    std::ptrdiff_t column = static_cast<std::ptrdiff_t>(m_caret);
    switch (key) {
        case FieldKey::Right:
            column += control ? 2 : 1;
            // Steps over a separator column: from column 2, Right lands on 4, not 3. The caret
            // never passes the last digit.
            if (column <= last && column % 3 == 0) ++column;
            m_caret = static_cast<std::size_t>(std::min(column, last));
            return FieldMove::None;
        case FieldKey::Left:
            column -= control ? 2 : 1;
            if (column >= 0 && column % 3 == 0) --column;
            // Column 1 is the leftmost digit, so Left stops there.
            m_caret = column < 1 ? 1 : static_cast<std::size_t>(column);
            return FieldMove::None;
        case FieldKey::Up:
            return FieldMove::ToFieldAbove;
        case FieldKey::Down:
            return FieldMove::ToFieldBelow;
        case FieldKey::Other:
            return FieldMove::None;
    }
    return FieldMove::None;
}

void HexByteField::Click(std::ptrdiff_t column) {
    const std::ptrdiff_t last = static_cast<std::ptrdiff_t>(m_text.size()) - 1;
    column = std::clamp<std::ptrdiff_t>(column, 0, last);
    if (column % 3 == 0) ++column;  // a separator stands for the byte after it
    m_caret = static_cast<std::size_t>(column);
}

void HexByteField::SetLengthChoice(std::size_t length) noexcept {
    // Three columns per chosen byte, so length 4 gives 12; the length is clamped to the field's
    // byte count.
    m_blackColumns = std::clamp<std::size_t>(length, 1, m_byteCount) * 3;
}

// Skips leading blanks and takes one sign. It then uses base 16 after "0x" followed by a hex
// digit, base 8 after a leading 0, and base 10 otherwise, stopping at the first digit not valid
// for the base: "0x1F" gives 31, "010" gives 8, "12ab" gives 12, and "0x" alone gives 0.
std::uint32_t ReadUnsigned(std::string_view text) noexcept {
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    unsigned base = 10;
    if (at + 1 < text.size() && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X') &&
        at + 2 < text.size() && HexValue(text[at + 2]) >= 0) {
        base = 16;
        at += 2;
    } else if (at < text.size() && text[at] == '0') {
        base = 8;
    }
    std::uint64_t value = 0;
    bool overflow = false;
    for (; at < text.size(); ++at) {
        const int digit = HexValue(text[at]);
        if (digit < 0 || static_cast<unsigned>(digit) >= base) break;
        value = value * base + static_cast<unsigned>(digit);
        if (value > 0xFFFFFFFFull) overflow = true;
        // Pinning at 0xFFFFFFFF keeps the 64-bit product from wrapping on long inputs; the result
        // is then 0xFFFFFFFF whatever the sign.
        if (overflow) value = 0xFFFFFFFFull;
    }
    if (overflow) return 0xFFFFFFFF;
    const auto result = static_cast<std::uint32_t>(value);
    // A minus negates modulo 2^32, so "-1" gives 0xFFFFFFFF, the same as an overflow.
    return negative ? static_cast<std::uint32_t>(0u - result) : result;
}

}  // namespace tenrec::navigation
