// UNICODE_STRING routines as the driver builds its numbered names, and bounded formatting.

#include <gtest/gtest.h>

#include "platform/kernel/wdm.h"

namespace tenrec::kernel {
namespace {

// 54 WCHARs give MaximumLength 108 bytes; the whole built name, 23 characters or 46 bytes, fits
// with room for a NUL.
TEST(UnicodeStringTest, BuildsANumberedNameInAFixedBuffer) {
    WCHAR buffer[54] = {};  // 108 bytes, as the driver's control device name
    UNICODE_STRING name{0, sizeof buffer, buffer};
    UNICODE_STRING prefix{};
    RtlInitUnicodeString(&prefix, u"\\DosDevices\\VAVARUZOD");
    // RtlInitUnicodeString counts 21 characters as 42 bytes in Length, and adds the terminator's 2
    // bytes to MaximumLength, giving 44.
    EXPECT_EQ(prefix.Length, 21 * 2);
    EXPECT_EQ(prefix.MaximumLength, 22 * 2);
    ASSERT_EQ(RtlAppendUnicodeStringToString(&name, &prefix), STATUS_SUCCESS);

    WCHAR digits[12] = {};
    UNICODE_STRING number{0, sizeof digits, digits};
    // 29 in base 10 gives "29", which the next call appends after the prefix.
    ASSERT_EQ(RtlIntegerToUnicodeString(29, 10, &number), STATUS_SUCCESS);
    ASSERT_EQ(RtlAppendUnicodeStringToString(&name, &number), STATUS_SUCCESS);
    EXPECT_EQ(ViewOf(name), u"\\DosDevices\\VAVARUZOD29");
    EXPECT_EQ(buffer[name.Length / 2], u'\0') << "terminated while there is room";

    // 8 WCHARs are 16 bytes, so the copy takes only the first 8 characters and has no room left
    // for a NUL.
    WCHAR copyBuffer[8] = {};
    UNICODE_STRING copy{0, sizeof copyBuffer, copyBuffer};
    RtlCopyUnicodeString(&copy, &name);
    EXPECT_EQ(ViewOf(copy), u"\\DosDevi") << "cut to the destination, leaving no room for a NUL";
    EXPECT_EQ(RtlAppendUnicodeStringToString(&copy, &number), STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(ViewOf(copy), u"\\DosDevi") << "unchanged when it does not fit";
}

// Base 0 is taken as decimal, as the 4294967295 case shows. 16 prints upper-case digits, and bases
// 8 and 2 are also accepted.
TEST(UnicodeStringTest, IntegerConversionInEachBase) {
    struct Case {
        ULONG value;
        ULONG base;
        std::u16string_view text;
    };
    for (const Case& c : {Case{0, 10, u"0"}, Case{4294967295u, 0, u"4294967295"}, Case{255, 16, u"FF"},
                          Case{8, 8, u"10"}, Case{5, 2, u"101"}}) {
        WCHAR digits[16] = {};
        UNICODE_STRING number{0, sizeof digits, digits};
        ASSERT_EQ(RtlIntegerToUnicodeString(c.value, c.base, &number), STATUS_SUCCESS);
        EXPECT_EQ(ViewOf(number), c.text);
    }
    // Two WCHARs are 4 bytes, too few for "123", which fails with BUFFER_OVERFLOW. Base 7 is not
    // an accepted base and is refused before any conversion.
    WCHAR small[2] = {};
    UNICODE_STRING tooSmall{0, sizeof small, small};
    EXPECT_EQ(RtlIntegerToUnicodeString(123, 10, &tooSmall), STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(RtlIntegerToUnicodeString(1, 7, &tooSmall), STATUS_INVALID_PARAMETER);
}

TEST(UnicodeStringTest, EqualityCanIgnoreCase) {
    UNICODE_STRING a{};
    UNICODE_STRING b{};
    RtlInitUnicodeString(&a, u"\\DosDevices\\Zeb");
    RtlInitUnicodeString(&b, u"\\dosdevices\\ZEB");
    EXPECT_FALSE(RtlEqualUnicodeString(&a, &b, FALSE));
    EXPECT_TRUE(RtlEqualUnicodeString(&a, &b, TRUE));
}

// Valid text round-trips between UTF-8 and UTF-16 in both directions. A lone surrogate or a
// truncated UTF-8 lead byte becomes the replacement character U+FFFD instead of failing.
TEST(Utf16Test, RoundTripsAndReplacesBrokenText) {
    EXPECT_EQ(ToUtf8(u"C:\\ログ\\x.ZBu"), "C:\\ログ\\x.ZBu");
    EXPECT_EQ(ToUtf16("C:\\ログ\\😀"), u"C:\\ログ\\😀");
    EXPECT_EQ(ToUtf8(std::u16string(1, char16_t{0xD800})), "\xEF\xBF\xBD");
    EXPECT_EQ(ToUtf16("\xC3"), u"\uFFFD");
}

// %04X pads 0x1A to "001A". The CSHORT date and time fields print zero-padded: 2024, 3 and 9 give
// "20240309", and 12 with %03u gives "012".
TEST(StringFormatTest, FormatsTheLogFileNames) {
    WCHAR name[128] = {};
    ASSERT_EQ(
        RtlStringCchPrintfW(name, 128, u"TENREC(PID_%04X)(VID_%04X)_%04u%02u%02u_%02u%02u,%02u_%03u.ZBu",
                            USHORT{0x1A}, USHORT{0xFFFF}, CSHORT{2024}, CSHORT{3}, CSHORT{9}, CSHORT{7},
                            CSHORT{5}, CSHORT{4}, CSHORT{12}),
        STATUS_SUCCESS);
    EXPECT_EQ(std::u16string(name), u"TENREC(PID_001A)(VID_FFFF)_20240309_0705,04_012.ZBu");

    WCHAR logPathText[] = u"C:\\logs";
    // Length 14 bytes is 7 characters with no NUL counted. %wZ prints a counted UNICODE_STRING up
    // to its Length, while %ws prints a NUL-terminated wide string.
    UNICODE_STRING logPath{14, 14, logPathText};  // counted, as the driver keeps it
    ASSERT_EQ(RtlStringCchPrintfW(name, 128, u"\\??\\%wZ\\%ws", &logPath, u"a.ZBu"), STATUS_SUCCESS);
    EXPECT_EQ(std::u16string(name), u"\\??\\C:\\logs\\a.ZBu");
}

// Each lambda formats into a 64-WCHAR buffer. %-5u pads on the right and %5d on the left. %05d
// puts the zeros after the sign. %u prints -1 as 32-bit unsigned, and %I64u takes a 64-bit
// argument. In this W variant %hs takes a narrow string and %s a wide one.
TEST(StringFormatTest, ConversionsFlagsAndWidths) {
    struct Case {
        std::u16string_view expected;
        NTSTATUS (*format)(PWSTR);
    };
    const Case cases[] = {
        {u"-42|42   |  -42|-0042",
         [](PWSTR out) { return RtlStringCchPrintfW(out, 64, u"%d|%-5u|%5d|%05d", -42, 42u, -42, -42); }},
        {u"4294967295", [](PWSTR out) { return RtlStringCchPrintfW(out, 64, u"%u", -1); }},
        {u"18446744073709551615",
         [](PWSTR out) { return RtlStringCchPrintfW(out, 64, u"%I64u", ULONG64{~0ull}); }},
        {u"ff|FF|A|100%",
         [](PWSTR out) { return RtlStringCchPrintfW(out, 64, u"%x|%X|%c|100%%", 255, 255, u'A'); }},
        {u"narrow|wide",
         [](PWSTR out) { return RtlStringCchPrintfW(out, 64, u"%hs|%s", "narrow", u"wide"); }},
    };
    for (const Case& c : cases) {
        WCHAR out[64] = {};
        EXPECT_EQ(c.format(out), STATUS_SUCCESS);
        EXPECT_EQ(std::u16string_view(out), c.expected);
    }
}

TEST(StringFormatTest, NeverWritesPastTheDestinationAndRefusesMismatchedArguments) {
    WCHAR out[8];
    std::fill(std::begin(out), std::end(out), u'#');
    // A count of 4 allows 3 characters plus a NUL. out[4] still holds '#', so nothing was written
    // past the count even though the text was cut.
    EXPECT_EQ(RtlStringCchPrintfW(out, 4, u"%s", u"overflowing"), STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(std::u16string_view(out), u"ove");
    EXPECT_EQ(out[4], u'#');
    // An argument of the wrong kind is refused, and the destination is left as an empty string.
    EXPECT_EQ(RtlStringCchPrintfW(out, 8, u"%s", 5), STATUS_INVALID_PARAMETER) << "a number for a string";
    EXPECT_EQ(out[0], u'\0');
    EXPECT_EQ(RtlStringCchPrintfW(out, 8, u"%u %u", 5), STATUS_INVALID_PARAMETER) << "a missing argument";
    EXPECT_EQ(RtlStringCchPrintfW(out, 0, u"x"), STATUS_INVALID_PARAMETER);
}

}  // namespace
}  // namespace tenrec::kernel
