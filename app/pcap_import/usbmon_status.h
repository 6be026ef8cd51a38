#pragma once
// Linux URB status values (negative errno) as the USBD status a Windows capture would show.

#include <cstdint>

namespace tenrec::pcap_import {

/// USBD_STATUS_STATUS_NOT_MAPPED: what an errno without a USBD counterpart becomes.
inline constexpr std::uint32_t kUsbdStatusNotMapped = 0xC0008000;

/// The USBD status for a usbmon status (0 or a negative errno). Codes with no counterpart
/// become kUsbdStatusNotMapped; the table is in README.md.
[[nodiscard]] std::uint32_t UsbdStatusOfErrno(std::int32_t status) noexcept;

}  // namespace tenrec::pcap_import
