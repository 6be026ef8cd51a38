#pragma once
// The messages of a monitoring run as the main frame shows them: why a run could not start,
// and how it ended.

#include <cstdint>
#include <optional>
#include <string_view>

#include "app/document/document_sink.h"

namespace tenrec::engine {

/// Message 911: the device cannot be used (open failure or an error while configuring it).
inline constexpr std::string_view kDeviceUnavailableText =
    "取り外されたか、何らかのエラーにより処理を実行できませんでした。";
/// Message 902: the device was removed during the run.
inline constexpr std::string_view kDeviceRemovedText =
    "*** 取り外されました。又は、何らかの問題が発生しました ***";
/// Message 912: the driver buffer overran.
inline constexpr std::string_view kDriverOverrunText =
    "バッファ　オーバーラン発生！ "
    "\nモニタリングを中断しました。\n\nドライバモニタモードでモニタリングするようにしてください。";
/// Message 913: the application buffer overran.
inline constexpr std::string_view kAppOverrunText =
    "バッファ　オーバーラン発生！！ "
    "\nモニタリングを中断しました。\n\nドライバモニタモードでモニタリングするようにしてください。";
/// Message 64200: memory could not be allocated.
inline constexpr std::string_view kMemoryFailedText = "*** メモリ確保に失敗しました ***\n";

[[nodiscard]] document::UserMessage DeviceUnavailableMessage();

/// Message 802 for a buffer of `megabytes` that could not be obtained whole.
[[nodiscard]] document::UserMessage BufferSizeNotObtainedMessage(std::uint32_t megabytes,
                                                                 document::MessageIcon icon);

/// " DriverSetting2() FAIL!!!   mStatus = 0x%X".
[[nodiscard]] document::UserMessage DriverSetting2FailedMessage(std::uint32_t status);

/// Message 64202 with the status: an error without a message of its own.
[[nodiscard]] document::UserMessage UnknownErrorMessage(std::uint32_t status);

/// What WM_APP_MONITOR_DONE reports for `status`: message 902, 912, 913, 64200 or 64202, or
/// nothing for a status without error bits.
[[nodiscard]] std::optional<document::UserMessage> MonitorDoneMessage(std::uint32_t status);

}  // namespace tenrec::engine
