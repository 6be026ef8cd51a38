#pragma once
// The device-information read: opens one control device and describes the USB device behind
// it from the driver's identity answer, its Plug and Play identifiers and texts and two
// registry properties.

#include <string>
#include <string_view>

#include "app/document/capture_info.h"
#include "app/document/document_sink.h"
#include "app/engine/device_scan.h"
#include "platform/win32/files.h"
#include "protocol/control_blocks.h"

namespace tenrec::engine {

/// The target device information, replaced by every read.
struct TargetDeviceInfo {
    document::DeviceIdentity identity;  // class, subclass, protocol 255 when not found
    document::DeviceTexts texts;
    std::u16string hardwareId;        // the longest hardware identifier ("  " when unreadable)
    bool identityFromDriver = false;  // the driver knew idVendor and idProduct from the traffic
};

/// Placeholder of an identifier that cannot be read.
inline constexpr std::u16string_view kUnreadableId = u"  ";
/// Placeholder of a device text that cannot be read.
inline constexpr std::u16string_view kUnreadableText = u" ";

/// Value of class, subclass and protocol that the identifiers did not give.
inline constexpr std::uint8_t kUnknownInterfaceValue = 255;

/// Prefixes of the Win32 error boxes of the read.
inline constexpr std::string_view kUsbDeviceInfoFailedPrefix = "IOCTL_ZEB_GET_USB_DEVICE_INFO  Failed: ";
inline constexpr std::string_view kDeviceDescriptionFailedPrefix =
    "IOCTL_ZEB_GET_DEVICE_PROPERTY [PropertyDeviceDescription: Failed: ";
inline constexpr std::string_view kManufacturerFailedPrefix =
    "IOCTL_ZEB_GET_DEVICE_PROPERTY[PropertyManufacturer]  Failed: ";
inline constexpr std::string_view kMonitorStatusFailedPrefix = "IOCTL_ZEB_MONITOR_STATUS  Failed: ";

/// Opens `path` and fills `info`; sends IOCTL_ZEB_MONITOR_STATUS into `status` when given.
/// Failures go to `sink` as Win32 error boxes and leave placeholders; a failed identity
/// request ends the read. Returns the open handle (the caller closes it or keeps it for a
/// run), or an invalid one with the last error set when the device cannot be opened.
[[nodiscard]] win32::FileHandle ReadDeviceInformation(std::string_view path, protocol::MonitorStatus* status,
                                                      TargetDeviceInfo& info, document::DocumentSink& sink);

}  // namespace tenrec::engine
