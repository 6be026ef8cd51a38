#pragma once
// The virtual hub's driver object: the physical device objects of plugged devices
// belong to it, and its dispatch routines hand each request to the port.

#include "platform/kernel/wdm.h"

namespace tenrec::usbsim {

/// Loads the bus driver once per process and returns its driver object (nullptr on failure).
[[nodiscard]] kernel::PDRIVER_OBJECT BusDriver();

}  // namespace tenrec::usbsim
