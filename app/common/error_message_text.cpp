/*
 * Builds the texts of the Win32 error message box and the system error text embedded in other
 * messages. Each public function comes in two forms. One takes the system message as an optional
 * and does the formatting. The other looks the message up through the platform layer and forwards
 * to the first, so the formatting can run without the system.
 */
#include "app/common/error_message_text.h"

#include "platform/win32/system_messages.h"

namespace tenrec::common {
namespace {

// The full-width colon (U+FF1A) that the no-message forms use.
constexpr std::string_view kFullWidthColon = "\xEF\xBC\x9A";
constexpr std::string_view kTimeoutText = "Time out  occured";

std::optional<std::string> SystemMessage(std::uint32_t code) { return win32::SystemMessageText(code); }

std::string CodeLine(std::uint32_t code) { return "\n Win32 ErrorCode : " + std::to_string(code); }

std::string FullWidthCodeText(std::string_view lead, std::uint32_t code) {
    std::string text(lead);
    text += kFullWidthColon;
    text += std::to_string(code);
    return text;
}

}  // namespace

std::string Win32ErrorBoxText(std::string_view prefix, std::optional<std::string_view> systemMessage,
                              std::uint32_t code) {
    // Code 121 is checked first, so its fixed text replaces both the prefix and any system
    // message.
    if (code == kTimeoutErrorCode) return std::string(kTimeoutText) + CodeLine(code);
    // With no system message, prefix "Open failed" and code 5 give "Open failed\n\n Win32
    // ErrorCode", the full-width colon, then "5".
    if (!systemMessage) return FullWidthCodeText(std::string(prefix) + "\n\n Win32  ErrorCode", code);
    std::string text(prefix);
    text += ' ';
    text += *systemMessage;
    return text + CodeLine(code);
}

std::string Win32ErrorBoxText(std::string_view prefix, std::uint32_t code) {
    const auto message = SystemMessage(code);
    return Win32ErrorBoxText(prefix, message ? std::optional<std::string_view>(*message) : std::nullopt,
                             code);
}

std::string Win32ErrorCodeBoxText(std::optional<std::string_view> systemMessage, std::uint32_t code) {
    if (code == kTimeoutErrorCode) return std::string(kTimeoutText) + CodeLine(code);
    if (!systemMessage) return FullWidthCodeText(" Win32  ErrorCode", code);
    return std::string(*systemMessage) + CodeLine(code);
}

std::string Win32ErrorCodeBoxText(std::uint32_t code) {
    const auto message = SystemMessage(code);
    return Win32ErrorCodeBoxText(message ? std::optional<std::string_view>(*message) : std::nullopt, code);
}

std::string SystemErrorText(std::optional<std::string_view> systemMessage, std::uint32_t code) {
    std::string first = systemMessage ? std::string(*systemMessage) + " \r\n"
                                      : FullWidthCodeText(" Win32 ErrorCode", code) + "\r\n";
    // Unlike the box texts, this function treats no code as a time-out. With no message, code 5
    // gives " Win32 ErrorCode", the full-width colon, then "5\r\n (5)".
    return first + " (" + std::to_string(code) + ")";
}

std::string SystemErrorText(std::uint32_t code) {
    const auto message = SystemMessage(code);
    return SystemErrorText(message ? std::optional<std::string_view>(*message) : std::nullopt, code);
}

}  // namespace tenrec::common
