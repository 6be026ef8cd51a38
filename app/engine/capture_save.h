#pragma once
// The save of a finished capture: the header, then the record stream read out of the
// driver (driver-monitor mode) or taken from the application ring buffer (application-monitor
// mode). The worker threads must have ended: nothing else may read either buffer meanwhile.
//
// A capture is never thrown away because its file could not be written. The file is written
// beside its target and put in place only when whole; when that fails, what was taken from the
// source goes to a rescue file in the application's temporary folder instead (or, when not even
// that can be written, stays in memory and the driver is read no further), and a CaptureRescue
// remembers it, so that the next save of the same capture starts from there.

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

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

/// What the saves of one finished capture have kept so far. The capture's stream, as far as it
/// has been taken from its source, is the first `stored` stream bytes of `file` followed by
/// `held`; the rest is still in the source. Empty until the first save; a save that writes its
/// file removes the rescue file and empties the state's kept bytes.
struct CaptureRescue {
    /// Where rescue files are made; empty: the application's temporary folder.
    std::filesystem::path folder;

    bool measured = false;           // the stream length has been found (the source was asked once)
    std::uint32_t streamLength = 0;  // the capture's stream length, as its header states it
    std::filesystem::path file;      // a capture data file holding the first `stored` stream bytes
    std::uint64_t stored = 0;
    std::vector<std::uint8_t> held;  // stream bytes taken after those that no file could take
    bool sourceEnded = false;        // the source has given all it will give
    std::uint64_t lost = 0;          // stream bytes taken that could be kept nowhere

    /// Stream bytes taken from the source so far.
    [[nodiscard]] std::uint64_t Taken() const noexcept { return stored + held.size(); }
    /// Whether a save failed and left something kept here.
    [[nodiscard]] bool Keeps() const noexcept { return !file.empty() || !held.empty(); }
};

/// Writes `path` from the capture of `monitor` (null: false at once, `streamLength` untouched).
/// The run's start and stop times go into `info` first. `streamLength` receives the number of
/// stream bytes found before the file is created, so the caller tells an empty capture (0,
/// message 64205) from a failed save. True when the file was written; a driver read that
/// fails ends the stream early and still counts as written.
///
/// The driver is read only when the object started or stopped its capture (HoldsCapture): after
/// a refused start the driver's buffer belongs to whoever else monitors the device. It is read
/// once: a later save of the same capture with the same `rescue` takes what was read from the
/// rescue file and memory, and reads only the rest. A failed save leaves an existing file at
/// `path` as it was and ends with a message that says where the capture is kept.
[[nodiscard]] bool SaveCapture(const std::filesystem::path& path, CMonitorObj* monitor,
                               document::CaptureInfo& info, document::DocumentSink& sink,
                               std::uint64_t& streamLength, CaptureRescue& rescue);

/// As above for a capture saved once: a failed save leaves its rescue file behind, named in the
/// message, and anything held in memory is lost with the call.
[[nodiscard]] bool SaveCapture(const std::filesystem::path& path, CMonitorObj* monitor,
                               document::CaptureInfo& info, document::DocumentSink& sink,
                               std::uint64_t& streamLength);

}  // namespace tenrec::engine
