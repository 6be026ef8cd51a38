/*
 * Checks conversion between UTF-16 and code page 932 bytes, and between UTF-16 and UTF-8.
 * Byte-to-text conversion reports cut or invalid input as an empty optional. The UTF-8 path puts
 * U+FFFD in place of each broken sequence and carries on. AnsiPrefixLength pulls a byte count back
 * to a character boundary.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/document/ansi_code_page.h"
#include "app/document/utf16_text.h"

namespace tenrec::document {
namespace {

// Copies each char into a byte, so an escape such as \x93 arrives as 0x93 rather than as a
// negative char.
std::vector<std::uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(AnsiCodePageTest, ConvertsCodePage932BothWays) {
    struct Case {
        std::u16string text;
        std::string ansi;
    };
    // clang-format off
    const Case cases[] = {
        {u"abc", "abc"},
        {u"日本", "\x93\xFA\x96\x7B"},
        {u"ｱ", "\xB1"},          // half-width katakana: one byte
        {u"\\", "\\"},          // 0x5C stays a backslash
        {u"～", "\x81\x60"},      // the vendor mapping of the wave dash
        {u"①", "\x87\x40"},       // vendor extension row 13
        {u"\u0080\uF8F0\uF8F1\uF8F3", "\x80\xA0\xFD\xFF"},  // single bytes outside iconv's table
        {u"a\uF8F0日\u0080", "a\xA0\x93\xFA\x80"},
        {u"", ""},
    };
    // clang-format on
    for (const auto& c : cases) {
        // Each row must round-trip: the same pair is checked from text to bytes and back, so a
        // mapping that only works one way fails here.
        EXPECT_EQ(Utf16ToAnsi(c.text), c.ansi);
        EXPECT_EQ(AnsiToUtf16(Bytes(c.ansi)), c.text);
    }
}

TEST(AnsiCodePageTest, InvalidOrCutSequencesAreRejected) {
    // A lead byte alone, a lead byte at the end after ASCII, or a lead byte followed by a byte
    // that cannot trail it must give no result rather than a partial string.
    for (std::string_view bad : {"\x81", "ab\x82", "\x82\x20", "\x81\x7F"}) {
        EXPECT_FALSE(AnsiToUtf16(Bytes(bad)).has_value()) << bad;
    }
}

TEST(AnsiCodePageTest, PrefixEndsOnACharacterBoundary) {
    const std::string text =
        "a\x93\xFA\x96\x7B"
        "b";  // a 日 本 b: 1 + 2 + 2 + 1 bytes
    // Pairs of (max bytes, expected prefix). Max 2 gives 1 because byte 2 would cut the first
    // two-byte character, and max 9, past the 6-byte text, gives all 6.
    const std::pair<std::size_t, std::size_t> cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 3},
                                                         {4, 3}, {5, 5}, {6, 6}, {9, 6}};
    for (auto [max, expected] : cases) EXPECT_EQ(AnsiPrefixLength(text, max), expected) << max;
}

TEST(Utf16TextTest, Utf8ConversionReplacesBrokenSequences) {
    EXPECT_EQ(Utf16ToUtf8(u"aé日\U0001F600"), "aé日\U0001F600");
    // An unpaired surrogate, high before 'b' or low and alone, becomes one U+FFFD, and the
    // characters around it survive.
    EXPECT_EQ(Utf16ToUtf8(std::u16string{u'a', char16_t{0xD800}, u'b'}), "a\uFFFDb");
    EXPECT_EQ(Utf16ToUtf8(std::u16string{char16_t{0xDC00}}), "\uFFFD");
    EXPECT_EQ(Utf8ToUtf16("aé日\U0001F600"), u"aé日\U0001F600");
    EXPECT_EQ(Utf8ToUtf16("a\xC3"), u"a\uFFFD");
    EXPECT_EQ(Utf8ToUtf16("\xC0\xAF"), u"\uFFFD");      // overlong
    EXPECT_EQ(Utf8ToUtf16("\xED\xA0\x80"), u"\uFFFD");  // encoded surrogate
    EXPECT_EQ(Utf8ToUtf16("\xFF"
                          "a"),
              u"\uFFFDa");
}

}  // namespace
}  // namespace tenrec::document
