// Hexadecimal and printable texts of bytes.
#include "app/common/hex_text.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace tenrec::common {
namespace {

// Returns n bytes counting up from first. The sum is cast to uint8_t, so it wraps: Sequence(9,
// 0xF8) ends FF, 00.
std::vector<std::uint8_t> Sequence(std::size_t n, std::uint8_t first) {
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
    return bytes;
}

TEST(FormatHexBytesTest, SeparatorsByPosition) {
    struct Case {
        std::size_t n;
        char separator;
        char eighth;
        const char* text;
    };
    // Every byte is preceded by one character: a space before the first, `eighth` before the ninth
    // byte of each 16, a space before each new group of 16, and `separator` elsewhere. For n = 18
    // that puts '-' before 09 and ' ' before 11. With n = 0 the text is empty.
    for (const Case& c : {
             Case{0, ':', '-', ""},
             Case{1, ':', '-', " 01"},
             Case{8, ':', '-', " 01:02:03:04:05:06:07:08"},
             Case{9, ':', '-', " 01:02:03:04:05:06:07:08-09"},
             Case{18, ':', '-', " 01:02:03:04:05:06:07:08-09:0A:0B:0C:0D:0E:0F:10 11:12"},
             Case{16, ' ', '-', " 01 02 03 04 05 06 07 08-09 0A 0B 0C 0D 0E 0F 10"},
             Case{10, ':', ':', " 01:02:03:04:05:06:07:08:09:0A"},
             Case{33, ':', '-',
                  " 01:02:03:04:05:06:07:08-09:0A:0B:0C:0D:0E:0F:10 "
                  "11:12:13:14:15:16:17:18-19:1A:1B:1C:1D:1E:1F:20"
                  " 21"},
         }) {
        EXPECT_EQ(FormatHexBytes(Sequence(c.n, 1), c.separator, c.eighth), c.text) << c.n;
    }
}

TEST(FormatHexBytesTest, UpperCaseDigitsAndAppending) {
    const std::array<std::uint8_t, 4> bytes{0xAB, 0xCD, 0xEF, 0x00};
    // Digits are upper case, and zero bytes keep both digits.
    EXPECT_EQ(FormatHexBytes(bytes, ':', '-'), " AB:CD:EF:00");
    // HexBytesText uses ':' and '-' as its separators.
    EXPECT_EQ(HexBytesText(Sequence(9, 0xF8)), " F8:F9:FA:FB:FC:FD:FE:FF-00");

    std::string line = "x";
    // Appends to the existing text rather than replacing it, so the leading "x" stays.
    AppendHexBytes(line, bytes, ' ', '-');
    EXPECT_EQ(line, "x AB CD EF 00");
}

TEST(PrintableTextTest, PrintableAsciiOnly) {
    const std::vector<std::uint8_t> bytes{'U', 'S', 'B', 'C', 0x00, 0x1F, ' ', '~', 0x7F, 0x80, 0xFF, 'a'};
    // Only 0x20 to 0x7E are kept. Control bytes, 0x7F and every byte from 0x80 become '.'.
    EXPECT_EQ(PrintableText(bytes), "USBC.. ~...a");
    EXPECT_EQ(PrintableText({}), "");
}

}  // namespace
}  // namespace tenrec::common
