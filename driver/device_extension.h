#pragma once
// The device extension, one layout for both kinds of device object the driver
// creates: the filter device attached in a USB device's stack, and the numbered
// control device beside it. The kernel hands the extension out zeroed; AddDevice
// constructs it in place and the removal clean-up destroys it.

#include "driver/monitor_state.h"
#include "platform/kernel/device_object.h"
#include "platform/kernel/event.h"
#include "platform/kernel/work_item.h"

namespace tenrec::driver {

enum class DeviceKind : kernel::UCHAR { Filter = 0, Control = 1 };

/// LogPath as kept: at most 255 characters and a NUL.
inline constexpr std::size_t kLogPathChars = 256;

struct DEVICE_EXTENSION {
    DeviceKind kind = DeviceKind::Filter;

    // --- filter device ---
    kernel::PDEVICE_OBJECT self = nullptr;
    kernel::PDEVICE_OBJECT lowerDevice = nullptr;  // where requests are passed down
    kernel::PDEVICE_OBJECT physicalDevice = nullptr;
    kernel::PDEVICE_OBJECT controlDevice = nullptr;
    DEVICE_EXTENSION* controlExtension = nullptr;
    /// Open control-device handles, changed with interlocked operations.
    kernel::LONG openHandles = 0;
    /// Synchronization event, initially signalled: cleared at each open, signalled at each
    /// close; removal waits on it while handles are open.
    kernel::KEVENT handleEvent{};
    bool surpriseRemoved = false;
    kernel::UNICODE_STRING controlName{};  // "\DosDevices\VAVARUZOD<n>", pool
    kernel::UNICODE_STRING linkName{};     // "\DosDevices\ZEBFILTERUSB<n>", pool
    kernel::UNICODE_STRING description{};  // device texts, non-paged copies
    kernel::UNICODE_STRING location{};
    kernel::WCHAR logPath[kLogPathChars]{};
    /// Write-out of connection-time logging at passive level; set when queued.
    kernel::PIO_WORKITEM workItem = nullptr;
    /// Notification event, signalled while no write-out work item is queued or running.
    kernel::KEVENT workItemIdle{};
    MonitorState monitor;

    // --- control device ---
    kernel::PDEVICE_OBJECT filterDevice = nullptr;
    DEVICE_EXTENSION* filterExtension = nullptr;
};

[[nodiscard]] inline DEVICE_EXTENSION* ExtensionOf(kernel::PDEVICE_OBJECT device) noexcept {
    return static_cast<DEVICE_EXTENSION*>(device->DeviceExtension);
}

}  // namespace tenrec::driver
