/*
 * Exercises the hex dump text builders. It covers counting and slicing 16-byte rows; the address,
 * hex and ASCII columns; the character ranges to highlight in a row's hex text; whether a save
 * command has bytes to save; and the full text dumps of the URB and of the transfer data. Each
 * record is built with the test-support builders and read through a RecordView from the shared
 * pane fixture.
 */
#include "app/detail_panes/hex_dump.h"

#include <gtest/gtest.h>

#include <numeric>

#include "app/decode/urb_function_codes.h"
#include "tests/app/detail_panes/pane_fixture.h"

namespace tenrec::detail_panes {
namespace {

using test_support::ByteVector;
using testing::View;

// Returns n bytes counting up from first; past 0xFF the uint8_t value wraps to 0.
ByteVector Counting(std::size_t n, std::uint8_t first = 0) {
    ByteVector v(n);
    std::iota(v.begin(), v.end(), first);
    return v;
}

TEST(HexDump, RowTexts) {
    const ByteVector bytes = Counting(20, 0x41);
    // Zero bytes make no row, and 72 bytes make four full rows of 16 plus one row of 8, so 5.
    EXPECT_EQ(DumpRowCount(0), 0u);
    EXPECT_EQ(DumpRowCount(72), 5u);
    // Row 4 starts at byte 0x40. URB addresses are six characters wide and data addresses eight,
    // both padded with leading blanks.
    EXPECT_EQ(DumpAddressText(DumpKind::Urb, 4), "  0040");
    EXPECT_EQ(DumpAddressText(DumpKind::Data, 4), "  000040");
    // Each byte takes a blank and two hex digits, except that a dash takes the blank's place
    // before the ninth byte, so 16 bytes make 48 characters.
    EXPECT_EQ(DumpHexText(DumpRowBytes(bytes, 0)), " 41 42 43 44 45 46 47 48-49 4A 4B 4C 4D 4E 4F 50");
    EXPECT_EQ(DumpHexText(DumpRowBytes(bytes, 0)).size(), 48u);
    // Of the 20 bytes, row 1 holds only the 4 past the first 16, and row 2 starts past the end, so
    // it is empty.
    EXPECT_EQ(DumpRowBytes(bytes, 1).size(), 4u);
    EXPECT_TRUE(DumpRowBytes(bytes, 2).empty());
    const ByteVector cbw{'U', 'S', 'B', 'C', 0, 0x7F, 0x20, 0x7E};
    // Bytes outside the printable range, here 0 and 0x7F, show as dots, while 0x20 and 0x7E show
    // as themselves.
    EXPECT_EQ(DumpAsciiText(cbw), "USBC.. ~");
}

TEST(HexDump, HighlightPieces) {
    // before is where highlighting starts in the row's hex text, at the first digit of the first
    // byte in range; end is one past the last digit of the last such byte. The byte in column k
    // has its digits at 3k+1 and 3k+2, so bytes 14 and 15 give 43 and 48. A row the range misses,
    // or an empty range, gives 0 and 0, and a range longer than the row stops at rowSize.
    struct Case {
        std::size_t row, rowSize;
        std::uint32_t start, length;
        std::size_t before, end;
    };
    const std::vector<Case> cases{
        {0, 16, 14, 4, 43, 48},  // the last two bytes of row 0 with the separator before byte 15
        {1, 16, 14, 4, 1, 6},    // the first two bytes of row 1; the leading blank stays
        {2, 16, 14, 4, 0, 0},    // no highlighted byte
        {0, 16, 0, 1, 1, 3},    {0, 4, 2, 100, 7, 12},  // the range runs past a short last row
        {0, 16, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const HighlightPieces p = RowHighlight(c.row, c.rowSize, c.start, c.length);
        EXPECT_EQ(p.before, c.before) << c.row << " " << c.start;
        EXPECT_EQ(p.end, c.end) << c.row << " " << c.start;
    }
}

TEST(HexDump, SaveCommandsNeedBytes) {
    const auto urb = test_support::UrbBuilder(decode::UrbLayout::Bits64, 9).Build();
    const auto empty = test_support::CompletionRecord(1, urb);
    // The URB dump of a record with no transfer bytes can still be saved, but its data dump
    // cannot.
    EXPECT_TRUE(DumpCanSave(View(empty), DumpKind::Urb));
    EXPECT_FALSE(DumpCanSave(View(empty), DumpKind::Data));
    const auto data = test_support::CompletionRecord(1, urb, Counting(3));
    EXPECT_TRUE(DumpCanSave(View(data), DumpKind::Data));
}

TEST(HexDump, UrbTextDumpBytes) {
    ByteVector urb = Counting(72);
    // Bytes 0 and 1 become 72 and 0, which show as 48 00 in the first row, while the rest keep
    // their counting values.
    urb[0] = 72;
    urb[1] = 0;
    const auto record = test_support::CompletionRecord(258, urb);
    // The header line names the packet number passed in, 7, and the record's sequence number, 258.
    // The last row, 8 bytes long, is padded with blanks so its trailing columns line up with the
    // full rows.
    const std::string text = TextDump(View(record), DumpKind::Urb, 7);
    const std::string expected =
        "PacketNo.:7,  SequenceNo.:258\r\n"
        "URB Data...\r\n"
        " address ::  +0 +1 +2 +3 +4 +5 +6 +7 +8 +9 +A +B +C +D +E +F  \r\n"
        "   00000 ::  48 00 02 03 04 05 06 07-08 09 0A 0B 0C 0D 0E 0F  \r\n"
        "   00010 ::  10 11 12 13 14 15 16 17-18 19 1A 1B 1C 1D 1E 1F  \r\n"
        "   00020 ::  20 21 22 23 24 25 26 27-28 29 2A 2B 2C 2D 2E 2F  \r\n"
        "   00030 ::  30 31 32 33 34 35 36 37-38 39 3A 3B 3C 3D 3E 3F  \r\n"
        "   00040 ::  40 41 42 43 44 45 46 47                          \r\n";
    EXPECT_EQ(text, expected);
}

TEST(HexDump, DataTextDumpBytes) {
    const auto urb = test_support::UrbBuilder(decode::UrbLayout::Bits64, 9).Build();
    const ByteVector data{'U', 'S', 'B', 'C', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 'A'};
    const auto in = test_support::CompletionRecord(3, urb, data);
    // A data dump adds a direction line taken from the record kind, then a blank line, and it puts
    // an ASCII column after each row. The hex of the last row is padded, but its ASCII column
    // holds only the bytes present.
    const std::string expected =
        "PacketNo.:1,  SequenceNo.:3\r\n"
        "Transfer Data   * DATA IN *\r\n"
        "\r\n"
        " address ::  +0 +1 +2 +3 +4 +5 +6 +7 +8 +9 +A +B +C +D +E +F  ;ASCII  character    \r\n"
        "00000000 ::  55 53 42 43 01 02 03 04-05 06 07 08 09 0A 0B 0C  :  USBC............\r\n"
        "00000010 ::  41                                               :  A\r\n";
    EXPECT_EQ(TextDump(View(in), DumpKind::Data, 1), expected);

    // A request record with the same data is labelled DATA OUT instead of DATA IN.
    const auto out = test_support::RequestRecord(3, urb, data);
    EXPECT_NE(TextDump(View(out), DumpKind::Data, 1).find("Transfer Data   * DATA OUT *\r\n\r\n"),
              std::string::npos);
}

TEST(HexDump, DumpsStopAtTheRecord) {
    const auto urb = test_support::UrbBuilder(decode::UrbLayout::Bits64, 9).Build();
    auto bytes = test_support::CompletionRecord(3, urb, Counting(64));
    // 48 bytes are cut from the end, yet 24 of the 64 data bytes remain, so 8 of the cut bytes lay
    // after the data and 40 came from it.
    bytes.resize(bytes.size() - 8 - 40);  // cut inside the data
    const decode::RecordView view = View(bytes);
    // The dump stops at what the record holds: 24 bytes, which fill 2 rows.
    EXPECT_EQ(DumpBytes(view, DumpKind::Data).size(), 24u);
    EXPECT_EQ(DumpRowCount(DumpBytes(view, DumpKind::Data).size()), 2u);
}

}  // namespace
}  // namespace tenrec::detail_panes
