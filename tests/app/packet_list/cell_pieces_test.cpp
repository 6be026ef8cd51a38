/*
 * Tests AppendListHex, which appends bytes in the packet list's hex form to the end of an existing
 * string.
 */
#include "app/packet_list/cell_pieces.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tenrec::packet_list {
namespace {

// The list's hex form: a blank before every 16th byte, '-' before every other 8th, ':' between.
TEST(CellPiecesTest, ListHexOfEveryLength) {
    struct Case {
        std::size_t length;
        std::string expected;
    };
    // Each byte takes three characters, so 17 bytes give 51; the separator before byte 16 (0x10)
    // is a blank and before bytes 8 and 24 a hyphen, while length 0 appends nothing.
    const Case cases[] = {
        {0, ""},
        {1, " 00"},
        {8, " 00:01:02:03:04:05:06:07"},
        {9, " 00:01:02:03:04:05:06:07-08"},
        {17, " 00:01:02:03:04:05:06:07-08:09:0A:0B:0C:0D:0E:0F 10"},
        {25, " 00:01:02:03:04:05:06:07-08:09:0A:0B:0C:0D:0E:0F 10:11:12:13:14:15:16:17-18"},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> data(c.length);
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
        // The "kept" prefix shows the text is appended, not replaced.
        std::string out = "kept";
        AppendListHex(out, data);
        EXPECT_EQ(out, "kept" + c.expected) << c.length;
    }
    std::string out;
    AppendListHex(out, std::vector<std::uint8_t>{0xAF, 0xFF, 0x5A});
    // Hex digits come out upper case.
    EXPECT_EQ(out, " AF:FF:5A");
}

}  // namespace
}  // namespace tenrec::packet_list
