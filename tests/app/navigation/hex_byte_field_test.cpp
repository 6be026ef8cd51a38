/*
 * Tests the text side of the hex byte editor: parsing free-form hex text onto a fixed byte buffer,
 * formatting bytes into the list's hex layout, the caret rules of HexByteField under typing, keys
 * and clicks, and ReadUnsigned's choice of number base. The Parse helper prefills its buffer with
 * 0xEE, so any byte the parser leaves alone shows as 0xEE in the expected arrays. A field is a
 * leading blank and then three columns per byte, so byte i's digits sit at columns 3i+1 and 3i+2,
 * and the caret cases below are traced against that layout.
 */
#include "app/navigation/hex_byte_field.h"

#include <gtest/gtest.h>

#include <array>
#include <numeric>
#include <string>

namespace tenrec::navigation {
namespace {

using Bytes8 = std::array<std::uint8_t, 8>;

Bytes8 Parse(std::string_view text, Bytes8 buffer = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}) {
    ParseHexBytes(text, buffer);
    return buffer;
}

TEST(ParseHexBytes, PiecesSeparatorsAndOddPieces) {
    struct Case {
        std::string_view text;
        Bytes8 bytes;
    };
    // Worked from the cases: empty pieces between separators take no byte ("::01::" fills only
    // byte 0), a piece with no hex digit gives 0 ("zz"), longer pieces keep their low byte ("1FF"
    // gives 0xFF, "123" gives 0x23), "7g" gives 0x07, and pieces past the eighth are dropped.
    const Case cases[] = {
        {"01:02 03-04_05.06,07;08", {1, 2, 3, 4, 5, 6, 7, 8}},
        {"::01::", {0x01, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
        {"1FF zz 0x1a 123 7g", {0xFF, 0x00, 0x1A, 0x23, 0x07, 0xEE, 0xEE, 0xEE}},
        {"", {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
        {"1 2 3 4 5 6 7 8 9 10", {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const Case& c : cases) EXPECT_EQ(Parse(c.text), c.bytes) << c.text;
}

TEST(FormatHexBytes, LayoutOfEachWidth) {
    std::array<std::uint8_t, 16> counting{};
    std::iota(counting.begin(), counting.end(), std::uint8_t{0});
    // Sixteen bytes take 48 characters: a leading blank, ':' between bytes and '-' between bytes 7
    // and 8; eight or fewer bytes show no hyphen.
    EXPECT_EQ(FormatHexBytes(counting), " 00:01:02:03:04:05:06:07-08:09:0A:0B:0C:0D:0E:0F");
    EXPECT_EQ(FormatHexBytes(std::span(counting).first(8)), " 00:01:02:03:04:05:06:07");
    const std::array<std::uint8_t, 1> one{0xAB};
    EXPECT_EQ(FormatHexBytes(one), " AB");
}

// Checked at compile time, so a change to the header's length breaks the build here.
static_assert(kHexHeader16.size() == 50);

TEST(HexByteField, TypingOverwritesAndMovesOverSeparators) {
    HexByteField field(16);
    // A new field's caret starts on column 1, the first digit after the leading blank.
    EXPECT_EQ(field.Caret(), 1u);
    // A lower-case digit is stored upper case and overwrites in place, so the text never grows.
    EXPECT_TRUE(field.Type(U'a'));
    EXPECT_EQ(field.Text().substr(0, 3), " A0");
    EXPECT_EQ(field.Caret(), 2u);
    EXPECT_TRUE(field.Type(U'5'));
    EXPECT_EQ(field.Caret(), 4u);  // over the colon
    // Anything but a hex digit is refused with false and leaves the text as it was; even a
    // full-width letter a is refused.
    EXPECT_FALSE(field.Type(U'g'));
    EXPECT_FALSE(field.Type(U'-'));
    EXPECT_FALSE(field.Type(U'ａ'));
    EXPECT_EQ(field.Text().substr(0, 3), " A5");
    // The second digit of byte 7, then A: the caret jumps the hyphen to byte 8.
    field.Click(23);
    EXPECT_EQ(field.Caret(), 23u);
    EXPECT_TRUE(field.Type(U'A'));
    EXPECT_EQ(field.Caret(), 25u);
    EXPECT_EQ(field.Text()[24], '-');
    // Still 48 columns for 16 bytes after all the typing.
    EXPECT_EQ(field.Text().size(), 48u);
}

TEST(HexByteField, KeysAtTheEdgesAndWithControl) {
    HexByteField field(8);
    struct Case {
        std::size_t from;
        FieldKey key;
        bool control;
        std::size_t to;
    };
    // Plain Left and Right move one digit and step over separators (2 to 4, 4 to 2); with control,
    // Right goes to the first digit of the next byte (1 or 2 to 4) and Left to the second digit of
    // the byte before (4 or 5 to 2). Both stop at the ends: column 1 on the left and 23, the last
    // digit of byte 7, on the right.
    const Case cases[] = {
        {1, FieldKey::Left, false, 1},   {1, FieldKey::Right, false, 2}, {2, FieldKey::Right, false, 4},
        {4, FieldKey::Left, false, 2},   {1, FieldKey::Right, true, 4},  {2, FieldKey::Right, true, 4},
        {5, FieldKey::Left, true, 2},    {4, FieldKey::Left, true, 2},   {23, FieldKey::Right, false, 23},
        {22, FieldKey::Right, true, 23}, {2, FieldKey::Left, true, 1},   {7, FieldKey::Other, false, 7},
    };
    for (const Case& c : cases) {
        field.SetCaret(c.from);
        // Left, Right and other keys only move the caret and never hand focus to another field.
        EXPECT_EQ(field.Key(c.key, c.control), FieldMove::None);
        EXPECT_EQ(field.Caret(), c.to)
            << c.from << " key " << static_cast<int>(c.key) << " ctrl " << c.control;
    }
    // Only Up and Down report a move to the neighbouring field.
    EXPECT_EQ(field.Key(FieldKey::Up, false), FieldMove::ToFieldAbove);
    EXPECT_EQ(field.Key(FieldKey::Down, false), FieldMove::ToFieldBelow);
    EXPECT_EQ(field.Text(), " 00:00:00:00:00:00:00:00");  // keys never edit
}

TEST(HexByteField, ClicksLandOnADigit) {
    HexByteField field(8);
    // Column 0 (the leading blank) and negative columns go to the first digit 1, the separator at
    // 3 goes to the digit after it, and columns past the end clamp to the last digit 23.
    for (const auto& [column, caret] :
         {std::pair<std::ptrdiff_t, std::size_t>{0, 1}, {3, 4}, {5, 5}, {99, 23}, {-4, 1}}) {
        field.Click(column);
        EXPECT_EQ(field.Caret(), caret) << column;
    }
}

TEST(HexByteField, SetTextParsesOntoTheBytesShownAndLengthColours) {
    HexByteField field(8);
    field.SetBytes(std::array<std::uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8});
    // Only the two pieces given replace bytes 0 and 1; bytes 2 to 7 keep what SetBytes put there.
    field.SetText("AA bb");
    EXPECT_EQ(field.Text(), " AA:BB:03:04:05:06:07:08");
    Bytes8 parsed{};
    field.ParseInto(parsed);
    EXPECT_EQ(parsed, (Bytes8{0xAA, 0xBB, 3, 4, 5, 6, 7, 8}));
    // In an eight-byte field the whole 24-column text counts as black.
    EXPECT_EQ(field.BlackColumns(), 24u);
    HexByteField pattern(16);
    // On a 16-byte pattern field the length choice decides how much shows black: choice 2 gives 6
    // columns and choice 0 gives 3, one byte's worth.
    pattern.SetLengthChoice(2);
    EXPECT_EQ(pattern.BlackColumns(), 6u);
    pattern.SetLengthChoice(0);
    EXPECT_EQ(pattern.BlackColumns(), 3u);
}

TEST(ReadUnsigned, AutomaticBase) {
    struct Case {
        std::string_view text;
        std::uint32_t value;
    };
    // The base follows the prefix: "0x" means hex, a leading 0 octal ("010" is 8, "09" stops at
    // the 9 and gives 0), otherwise decimal; leading blanks are skipped and reading stops at the
    // first unfit character ("  42xyz" is 42). Text with no number gives 0, "-1" wraps to
    // 0xFFFFFFFF and too large a value stops at 0xFFFFFFFF.
    const Case cases[] = {{"120", 120},
                          {"0x1F", 31},
                          {"010", 8},
                          {"", 0},
                          {"abc", 0},
                          {"-1", 0xFFFFFFFF},
                          {"4294967295", 0xFFFFFFFF},
                          {"99999999999", 0xFFFFFFFF},
                          {"  42xyz", 42},
                          {"09", 0},
                          {"0x", 0}};
    for (const Case& c : cases) EXPECT_EQ(ReadUnsigned(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace tenrec::navigation
