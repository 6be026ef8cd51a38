#pragma once
// Texts of the Win32 error message box and of the system error text that some
// messages embed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tenrec::common {

/// Title of the Win32 error message box.
inline constexpr std::string_view kErrorBoxTitle = "ErrorInfomation";

/// The system error code that the box reports as a time-out.
inline constexpr std::uint32_t kTimeoutErrorCode = 121;

/// The box text for a failed call: "<prefix> <system message>\n Win32 ErrorCode : <code>",
/// or "<prefix>\n\n Win32  ErrorCode：<code>" when the system has no message for the code;
/// code 121 always reads "Time out  occured\n Win32 ErrorCode : 121" (the prefix is dropped).
[[nodiscard]] std::string Win32ErrorBoxText(std::string_view prefix, std::uint32_t code);
/// The same with the system message given (nullopt: the system has none).
[[nodiscard]] std::string Win32ErrorBoxText(std::string_view prefix,
                                            std::optional<std::string_view> systemMessage,
                                            std::uint32_t code);

/// The box text for an error code shown without context:
/// "<system message>\n Win32 ErrorCode : <code>", or " Win32  ErrorCode：<code>" when the
/// system has no message; code 121 as in Win32ErrorBoxText.
[[nodiscard]] std::string Win32ErrorCodeBoxText(std::uint32_t code);
[[nodiscard]] std::string Win32ErrorCodeBoxText(std::optional<std::string_view> systemMessage,
                                                std::uint32_t code);

/// The system error text embedded in other messages (the box's variant that returns
/// its text): the system message followed by " \r\n", or " Win32 ErrorCode：<code>\r\n"
/// when there is none; then that text and the code as "%s (%u)".
[[nodiscard]] std::string SystemErrorText(std::uint32_t code);
[[nodiscard]] std::string SystemErrorText(std::optional<std::string_view> systemMessage, std::uint32_t code);

}  // namespace tenrec::common
