/*
 * Checks that FormatKeyFile and ParseKeyFile round-trip a key's values, and that the UTF-8/UTF-16
 * converters reject malformed input and return std::nullopt for it.
 */
#include "platform/registry/key_file_format.h"

#include <gtest/gtest.h>

#include "platform/registry/text_encoding.h"

namespace tenrec::registry {
namespace {

// 300 bytes as a hex list must be split across continuation lines of at most 80 characters each. A
// name holding quotes, a backslash and a control character must be escaped so it parses back
// unchanged.
TEST(KeyFileFormat, LongHexListsWrapAndReadBack) {
    std::vector<std::uint8_t> bytes(300);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
    const std::vector<NamedValue> values{{"TriggerSetting", Value::Binary(bytes)},
                                         {"Name with \"quotes\" and \\ and \x01", Value::Dword(3)}};
    const std::string text = FormatKeyFile("HKEY_LOCAL_MACHINE\\Key", values);
    std::size_t lineStart = 0;
    while (lineStart < text.size()) {
        const std::size_t end = text.find('\n', lineStart);
        // If the text did not end in '\n', find would return npos and this length would be huge,
        // so this check also requires a final newline.
        EXPECT_LE(end - lineStart, 80u) << text.substr(lineStart, end - lineStart);
        lineStart = end + 1;
    }
    const auto parsed = ParseKeyFile(text);
    ASSERT_TRUE(parsed.has_value());
    ASSERT_EQ(parsed->size(), 2u);
    EXPECT_EQ((*parsed)[0].value.data, bytes);
    EXPECT_EQ((*parsed)[1].name, values[1].name);
}

TEST(TextEncoding, RejectsMalformedInput) {
    EXPECT_EQ(Utf8ToUtf16("\xC0\xAF"), std::nullopt);          // overlong '/'
    EXPECT_EQ(Utf8ToUtf16("\xED\xA0\x80"), std::nullopt);      // encoded surrogate
    EXPECT_EQ(Utf8ToUtf16("\xF4\x90\x80\x80"), std::nullopt);  // above U+10FFFF
    EXPECT_EQ(Utf8ToUtf16("\xE3\x83"), std::nullopt);          // truncated
    EXPECT_EQ(Utf16ToUtf8(u"\xDC00"), std::nullopt);
    // Length 2 keeps only the lone high surrogate and the 'x' that follows it, which is an invalid
    // pair.
    EXPECT_EQ(Utf16ToUtf8(std::u16string_view(u"\xD800x", 2)), std::nullopt);
    EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x98\x80\xE3\x83\xAD"), u"\U0001F600\u30ed");
    EXPECT_EQ(Utf16ToUtf8(u"\U0001F600\u30ed"), "\xF0\x9F\x98\x80\xE3\x83\xAD");
}

}  // namespace
}  // namespace tenrec::registry
