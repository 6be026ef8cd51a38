#pragma once
// SaveDataFile for a finished capture: the header, then the record stream read out of the
// driver (driver-monitor mode) or taken from the application ring buffer (application-monitor
// mode). The worker threads must have ended: nothing else may read either buffer meanwhile.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "app/document/capture_info.h"
#include "app/document/document_sink.h"
#include "app/engine/monitor_obj.h"

namespace tenrec::engine {

/// Contexts of the Win32 error boxes of a read-out from the driver.
inline constexpr std::string_view kReadPointHoseiFailedPrefix =
    "SaveDataFile :: IOCTL_ZEB_DRIVER_READPOINT_HOSEI  Failed: ";
inline constexpr std::string_view kSaveStatusFailedPrefix =
    "SaveDataFile :: IOCTL_ZEB_MONITOR_STATUS  Failed: ";
inline constexpr std::string_view kReadMonitorDataFailedPrefix =
    "SaveDataFile :: IOCTL_ZEB_READ_MONITOR_DATA Failed:";

/// Writes `path` from the capture of `monitor` (null: false at once, `streamLength` untouched).
/// The run's start and stop times go into `info` first. `streamLength` receives the number of
/// stream bytes found before the file is created, so the caller tells an empty capture (0,
/// message 64205) from a failed save. True when the file was written; a driver read that
/// fails ends the stream early and still counts as written.
///
/// The driver is read only when the object started or stopped its capture (HoldsCapture): after
/// a refused start the driver's buffer belongs to whoever else monitors the device.
[[nodiscard]] bool SaveDataFile(const std::filesystem::path& path, CMonitorObj* monitor,
                                document::CaptureInfo& info, document::DocumentSink& sink,
                                std::uint64_t& streamLength);

}  // namespace tenrec::engine
