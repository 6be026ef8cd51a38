#pragma once
// Finding the filter's control devices: the numbered scan, the start-up check for devices
// that log from their connection, and the list of such devices with the info line of the
// one chosen.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/document/document_sink.h"
#include "platform/win32/files.h"
#include "protocol/control_blocks.h"

namespace tenrec::engine {

struct TargetDeviceInfo;

/// Control devices are numbered 0 to 29.
inline constexpr int kMaxControlDevices = 30;

/// "\\.\VAVARUZOD<number>".
[[nodiscard]] std::string ControlDevicePath(int number);

/// Opens a control device as the application does (read and write, shared read and write,
/// existing only). An invalid handle with the last error set when it cannot be opened.
[[nodiscard]] win32::FileHandle OpenControlDevice(std::string_view path);

/// The numbers 0..29 of the control devices that open, in ascending order; each is closed again.
[[nodiscard]] std::vector<int> ScanControlDevices();

/// IOCTL_ZEB_MONITOR_STATUS into `status` (zeroed first, so a failed request leaves size 0).
/// False with the last error set when the request fails.
[[nodiscard]] bool QueryMonitorStatus(const win32::FileHandle& device, protocol::MonitorStatus& status);

/// True when `status` came back whole and says the device logs from its connection.
[[nodiscard]] bool IsLoggingFromConnection(const protocol::MonitorStatus& status) noexcept;

/// The start-up check: true when any control device logs from its connection. A device whose
/// status request fails is reported through `sink` ("IOCTL_ZEB_MONITOR_STATUS  Failed: ").
[[nodiscard]] bool AnyDeviceLoggingFromConnection(document::DocumentSink& sink);

/// The numbers of the control devices that log from their connection; a device whose status
/// request fails is left out silently.
[[nodiscard]] std::vector<int> ScanLoggingDevices();

/// Info line of a chosen device that logs from its connection (message 1000).
inline constexpr std::string_view kBootLogRunningText =
    "デバイス接続時ロギングモードで動作中です。\r\n [モニタ終了] "
    "をクリックして、デバイス接続時の URBログを取得してください。";
/// The same when the device also reports its removal (message 1003).
inline constexpr std::string_view kBootLogMaybeRemovedText =
    "デバイス接続時ロギングモードで動作中です。\n（ただし、このデバイスはすでに取り外された可能性があります）"
    "\r\n "
    "[モニタ終了] をクリックして、デバイス接続時の URBログを取得してください。";

/// What choosing a logging device shows.
struct LoggingDeviceSelection {
    bool logging = false;        // the status block says the device logs from its connection
    std::uint32_t bufferMb = 0;  // its capture buffer in MB (dwMonitorBufSize / 2^20)
    std::string infoLine;        // message 1000 or 1003, empty when not logging
};

/// Reads the device information of `path` into `info` together with its status block (errors
/// through `sink`), closes the device again and says what the selection shows.
[[nodiscard]] LoggingDeviceSelection SelectLoggingDevice(std::string_view path, TargetDeviceInfo& info,
                                                         document::DocumentSink& sink);

}  // namespace tenrec::engine
