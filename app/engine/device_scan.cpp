/*
 * Finds the numbered control devices by opening each path from 0 up to kMaxControlDevices − 1 and
 * closing it again, and reads each device's status block to find those that log from their
 * connection. QueryMonitorStatus fills a zeroed status block and IsLoggingFromConnection accepts
 * it only when its size field covers the whole block and the boot-log flag is set; the three scans
 * and the selection all build on these two. SelectLoggingDevice goes through ReadDeviceInformation
 * instead, so the target info is refreshed along with the status, and it closes the device before
 * deriving what the selection shows.
 */
#include "app/engine/device_scan.h"

#include <algorithm>
#include <cstring>

#include "app/engine/device_info.h"
#include "app/engine/win32_error_box.h"
#include "platform/win32/control_device.h"
#include "protocol/control_codes.h"

namespace tenrec::engine {

// The number is appended without padding: 7 gives the prefix followed by "7", and 10 gives the
// prefix followed by "10".
std::string ControlDevicePath(int number) { return "\\\\.\\VAVARUZOD" + std::to_string(number); }

win32::FileHandle OpenControlDevice(std::string_view path) {
    return win32::CreateFile(std::string(path), win32::GENERIC_READ | win32::GENERIC_WRITE,
                             win32::FILE_SHARE_READ | win32::FILE_SHARE_WRITE,
                             win32::CreationDisposition::OpenExisting);
}

std::vector<int> ScanControlDevices() {
    std::vector<int> numbers;
    for (int n = 0; n < kMaxControlDevices; ++n) {
        win32::FileHandle device = OpenControlDevice(ControlDevicePath(n));
        // A number that does not open is skipped without a report, so the result may have gaps,
        // such as {0, 3}.
        if (!device) continue;
        numbers.push_back(n);
        win32::CloseHandle(device);
    }
    return numbers;
}

bool QueryMonitorStatus(const win32::FileHandle& device, protocol::MonitorStatus& status) {
    status = {};
    // The answer goes into a separate zeroed byte block first, so a short answer can be copied
    // only as far as it reaches.
    std::uint8_t block[sizeof(protocol::MonitorStatus)] = {};
    std::uint32_t returned = 0;
    // The same all-zero block is both the input and the output of the request.
    if (!win32::DeviceIoControl(device, protocol::IOCTL_ZEB_MONITOR_STATUS, block, block, returned)) {
        return false;
    }
    // A short answer leaves the rest zero, so its size field cannot claim a whole block.
    std::memcpy(&status, block, std::min<std::size_t>(returned, sizeof block));
    return true;
}

bool IsLoggingFromConnection(const protocol::MonitorStatus& status) noexcept {
    // The size check comes first: a block left zeroed by a failed or short query has size 0 and
    // never counts as logging, whatever its flag bits hold.
    return status.size >= sizeof(protocol::MonitorStatus) &&
           (status.wMonitorFlag & protocol::MONITOR_FLAG_BIT_BOOT_LOG) != 0;
}

bool AnyDeviceLoggingFromConnection(document::DocumentSink& sink) {
    bool any = false;
    for (int n = 0; n < kMaxControlDevices; ++n) {
        win32::FileHandle device = OpenControlDevice(ControlDevicePath(n));
        if (!device) continue;
        protocol::MonitorStatus status{};
        // A failed status request shows one error box for that device, and the scan goes on, so
        // several failing devices give several boxes.
        if (!QueryMonitorStatus(device, status)) {
            ShowLastWin32Error(sink, kMonitorStatusFailedPrefix);
        } else if (IsLoggingFromConnection(status)) {
            any = true;
        }
        win32::CloseHandle(device);
    }
    return any;
}

std::vector<int> ScanLoggingDevices() {
    std::vector<int> numbers;
    for (int n = 0; n < kMaxControlDevices; ++n) {
        win32::FileHandle device = OpenControlDevice(ControlDevicePath(n));
        if (!device) continue;
        protocol::MonitorStatus status{};
        if (QueryMonitorStatus(device, status) && IsLoggingFromConnection(status)) numbers.push_back(n);
        win32::CloseHandle(device);
    }
    return numbers;
}

LoggingDeviceSelection SelectLoggingDevice(std::string_view path, TargetDeviceInfo& info,
                                           document::DocumentSink& sink) {
    protocol::MonitorStatus status{};
    win32::FileHandle device = ReadDeviceInformation(path, &status, info, sink);
    // A device that cannot be opened gives the default selection: not logging, 0 MB and an empty
    // info line.
    if (!device) return {};
    win32::CloseHandle(device);
    // A status whose size does not cover the whole block counts as not logging, and `info` keeps
    // what the read put there.
    if (!IsLoggingFromConnection(status)) return {};
    const bool removed = (status.wMonitorFlag & protocol::MONITOR_FLAG_BIT_REMOVE_DEVICE) != 0;
    // The shift truncates to whole MiB: 67108864 gives 64, and 1572864 gives 1.
    return {true, status.dwMonitorBufSize >> 20,
            std::string(removed ? kBootLogMaybeRemovedText : kBootLogRunningText)};
}

}  // namespace tenrec::engine
