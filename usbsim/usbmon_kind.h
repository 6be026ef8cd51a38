#pragma once
// The usbmon device kind: "usbmon:bus=N,device=ADDR" taps a real device on Linux. Its
// descriptors come from sysfs; its URBs, as usbmon shows them, pass through the filter of a
// stack built for it, converted as a replay's are. For tests, `sysfs=DIR` stands for /sys and
// `capture=FILE` (a saved usbmon capture) for the live interface.

#include <string>

#include "usbsim/device_kinds.h"

namespace tenrec::usbsim {

/// The tap's model and function driver; an empty kit with `error` (what to do, when usbmon is
/// missing or not permitted) when the device or its bus cannot be tapped.
[[nodiscard]] DeviceKit MakeUsbmonKit(const PlugOptions& options, std::string& error);

}  // namespace tenrec::usbsim
