/*
 * Checks the exact texts built for Win32 error boxes and system error messages. With a message,
 * the prefix, a space, the message and the code line are joined; without one, a fallback puts the
 * code after a fullwidth colon. Code 121 always gives a fixed time-out text in the box forms, but
 * not in SystemErrorText. The overloads that take only a code fetch their message through
 * win32::SystemMessageText.
 */
#include "app/common/error_message_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/win32/system_messages.h"

namespace tenrec::common {
namespace {

constexpr std::string_view kColon = "\xEF\xBC\x9A";  // U+FF1A FULLWIDTH COLON

// Builds expected fallback texts, so the three UTF-8 bytes of the fullwidth colon are spelled only
// in kColon.
std::string WithColon(std::string_view lead, std::string_view tail) {
    return std::string(lead) + std::string(kColon) + std::string(tail);
}

// One call of Win32ErrorBoxText and its exact expected text. The message is optional so that the
// no-message fallback can be listed beside the normal form.
struct BoxCase {
    const char* prefix;
    std::optional<std::string_view> message;
    std::uint32_t code;
    std::string expected;
};

TEST(ErrorMessageText, ErrorBoxForms) {
    // A space always follows the prefix, so a prefix ending in a space gives two ("Failed:
    // Access"). The last case shows that the largest 32-bit code prints unsigned, as 4294967295.
    const BoxCase cases[] = {
        {"IOCTL_ZEB_MONITOR_STATUS  Failed: ", "Access was denied.", 5,
         "IOCTL_ZEB_MONITOR_STATUS  Failed:  Access was denied.\n Win32 ErrorCode : 5"},
        {"SaveDataFile :: IOCTL_ZEB_READ_MONITOR_DATA Failed:", std::nullopt, 317,
         WithColon("SaveDataFile :: IOCTL_ZEB_READ_MONITOR_DATA Failed:\n\n Win32  ErrorCode", "317")},
        // 121 is always the time-out text, whatever the prefix or the system says.
        {"IOCTL_ZEB_GET_USB_DEVICE_INFO  Failed: ", "The semaphore timed out.", 121,
         "Time out  occured\n Win32 ErrorCode : 121"},
        {"", std::nullopt, 121, "Time out  occured\n Win32 ErrorCode : 121"},
        {"", "Text.", 4294967295u, " Text.\n Win32 ErrorCode : 4294967295"},
    };
    for (const BoxCase& c : cases) {
        // Names the failing case by its expected text, since the loop otherwise reports only the
        // line of the EXPECT.
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(Win32ErrorBoxText(c.prefix, c.message, c.code), c.expected);
    }
}

static_assert(kErrorBoxTitle == "ErrorInfomation");

TEST(ErrorMessageText, CodeAloneBoxForms) {
    EXPECT_EQ(Win32ErrorCodeBoxText("There is no space left on the disk.", 112),
              "There is no space left on the disk.\n Win32 ErrorCode : 112");
    EXPECT_EQ(Win32ErrorCodeBoxText(std::nullopt, 9999), WithColon(" Win32  ErrorCode", "9999"));
    EXPECT_EQ(Win32ErrorCodeBoxText(std::nullopt, 121), "Time out  occured\n Win32 ErrorCode : 121");
}

TEST(ErrorMessageText, SystemErrorTextTwoSteps) {
    EXPECT_EQ(SystemErrorText("Access was denied.", 5), "Access was denied. \r\n (5)");
    // Without a message, the fallback text still gets the " \r\n (code)" ending, so the code
    // appears twice.
    EXPECT_EQ(SystemErrorText(std::nullopt, 9999), WithColon(" Win32 ErrorCode", "9999\r\n (9999)"));
    // No time-out special case here.
    EXPECT_EQ(SystemErrorText("Timed out.", 121), "Timed out. \r\n (121)");
}

// The code-only overloads take the system's own message, or its absence.
TEST(ErrorMessageText, UsesTheSystemMessages) {
    // The expectations below embed whatever text the system gives for code 2, so they hold in any
    // system language. The ASSERT stops the test if there is none.
    const auto fileNotFound = win32::SystemMessageText(2);
    ASSERT_TRUE(fileNotFound.has_value());
    EXPECT_EQ(Win32ErrorBoxText("DeleteFile()", 2),
              "DeleteFile() " + *fileNotFound + "\n Win32 ErrorCode : 2");
    EXPECT_EQ(SystemErrorText(2), *fileNotFound + " \r\n (2)");
    // Makes sure this code really has no system message, so the next line tests the fallback path.
    ASSERT_FALSE(win32::SystemMessageText(0xDEAD0001).has_value());
    EXPECT_EQ(Win32ErrorCodeBoxText(0xDEAD0001), WithColon(" Win32  ErrorCode", "3735879681"));
}

}  // namespace
}  // namespace tenrec::common
