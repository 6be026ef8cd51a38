/*
 * Checks the parsing of device identifier lists. SplitIdList cuts a UTF-16 multi-string byte
 * buffer into strings, and IdentifierTokens splits a string into upper-cased tokens. HexValue
 * reads a bounded hex number. ParseIdList fills the identity fields from a list and returns its
 * longest string.
 */
#include "app/engine/device_id_parse.h"

#include <gtest/gtest.h>

namespace tenrec::engine {
namespace {

// Lays each UTF-16 unit out low byte first, the byte order these tests feed to SplitIdList.
std::vector<std::uint8_t> Utf16Bytes(std::u16string_view text) {
    std::vector<std::uint8_t> bytes;
    for (const char16_t c : text) {
        bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return bytes;
}

struct ListCase {
    const char* name;
    std::vector<std::u16string> list;
    ParsedIdentity expected;
    std::u16string longest;
};

// Lets gtest print a case by its name instead of its raw contents.
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

class ParseIdListTest : public testing::TestWithParam<ListCase> {};

// Rows give the expected fields in the order of the VID, PID, Class, SubClass and Prot values. A
// filled field keeps its value, so in EarlierStringWins 03 and 01 come from the first string and
// only 02 from the second.
TEST_P(ParseIdListTest, FillsEachValueFromTheFirstTokenThatHoldsIt) {
    ParsedIdentity parsed;
    // Returns the longest string; on equal lengths the earlier one stays, and an empty list gives
    // an empty string.
    EXPECT_EQ(ParseIdList(GetParam().list, parsed), GetParam().longest);
    EXPECT_EQ(parsed, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseIdListTest,
    testing::Values(
        ListCase{"MassStorageCompatibleIds",
                 {u"USB\\Class_08&SubClass_06&Prot_50", u"USB\\Class_08&SubClass_06", u"USB\\Class_08"},
                 {"", "", "08", "06", "50"},
                 u"USB\\Class_08&SubClass_06&Prot_50"},
        ListCase{"HardwareIds",
                 {u"USB\\VID_1234&PID_5678&REV_0100", u"USB\\VID_1234&PID_5678"},
                 {"1234", "5678", "", "", ""},
                 u"USB\\VID_1234&PID_5678&REV_0100"},
        ListCase{"LowerCaseIsUpperCased",
                 {u"usb\\vid_abcd&pid_00ef"},
                 {"ABCD", "00EF", "", "", ""},
                 u"usb\\vid_abcd&pid_00ef"},
        ListCase{"WithoutUnderscore",
                 {u"HID\\VID1234 PID5678"},
                 {"1234", "5678", "", "", ""},
                 u"HID\\VID1234 PID5678"},
        ListCase{"SubclassBeforeClassDoesNotFillTheClass",
                 {u"USB\\SubClass_06&Class_08"},
                 {"", "", "08", "06", ""},
                 u"USB\\SubClass_06&Class_08"},
        ListCase{"ColonSeparates",
                 {u"USB:VID_1209:PID_A0D4"},
                 {"1209", "A0D4", "", "", ""},
                 u"USB:VID_1209:PID_A0D4"},
        ListCase{"EarlierStringWins",
                 {u"USB\\Class_03&SubClass_01", u"USB\\Class_FF&SubClass_02&Prot_02"},
                 {"", "", "03", "01", "02"},
                 u"USB\\Class_FF&SubClass_02&Prot_02"},
        ListCase{"NoClassInformation", {u"USB\\ROOT_HUB"}, {}, u"USB\\ROOT_HUB"},
        ListCase{"EqualLengthKeepsTheFirst", {u"AB", u"CD"}, {}, u"AB"}, ListCase{"EmptyList", {}, {}, u""}),
    [](const testing::TestParamInfo<ListCase>& p) { return std::string(p.param.name); });

TEST(IdentifierTokensTest, SplitsAtTheFourSeparatorsAndDropsEmptyTokens) {
    // Doubled separators leave empty tokens, which are dropped, so five tokens remain.
    EXPECT_EQ(IdentifierTokens(u"a\\\\b c&&d:e"), (std::vector<std::string>{"A", "B", "C", "D", "E"}));
    // A character outside ASCII becomes '?' and the rest is upper-cased.
    EXPECT_EQ(IdentifierTokens(u"x\u00e9y"), (std::vector<std::string>{"X?Y"}));
    EXPECT_TRUE(IdentifierTokens(u"").empty());
}

TEST(SplitIdListTest, StopsAtTheEmptyStringAndDropsACutOffString) {
    // The length is given explicitly so the embedded nulls stay; the empty string after CD ends
    // the list, so EF is never read.
    auto bytes = Utf16Bytes(std::u16string(u"AB\0CD\0\0EF\0", 10));
    EXPECT_EQ(SplitIdList(bytes), (std::vector<std::u16string>{u"AB", u"CD"}));

    bytes = Utf16Bytes(std::u16string(u"AB\0CD", 5));  // the answer did not fit
    EXPECT_EQ(SplitIdList(bytes), (std::vector<std::u16string>{u"AB"}));

    bytes = Utf16Bytes(std::u16string(u"AB\0", 3));
    // A trailing odd byte is not a whole UTF-16 unit and is ignored.
    bytes.push_back(0x41);  // odd final byte
    EXPECT_EQ(SplitIdList(bytes), (std::vector<std::u16string>{u"AB"}));

    EXPECT_TRUE(SplitIdList({}).empty());
}

TEST(HexValueTest, ReadsLeadingDigitsWithinTheRange) {
    EXPECT_EQ(HexValue("08", 0xFF), 8u);
    EXPECT_EQ(HexValue("50", 0xFF), 0x50u);
    EXPECT_EQ(HexValue("A0D4", 0xFFFF), 0xA0D4u);
    // Digits are read up to the first non-hex character, so &REV ends the number.
    EXPECT_EQ(HexValue("1234&REV", 0xFFFF), 0x1234u);
    // Leading zeros do not count against the range: 00FF is 255, within 0xFF.
    EXPECT_EQ(HexValue("00FF", 0xFF), 0xFFu);
    EXPECT_EQ(HexValue("1FF", 0xFF), std::nullopt);  // would not fit in a byte
    // Too many digits for the range give no value rather than a wrapped one.
    EXPECT_EQ(HexValue("123456789ABCDEF0123", 0xFFFF), std::nullopt);
    EXPECT_EQ(HexValue("", 0xFF), std::nullopt);
    EXPECT_EQ(HexValue("XY", 0xFF), std::nullopt);
}

}  // namespace
}  // namespace tenrec::engine
