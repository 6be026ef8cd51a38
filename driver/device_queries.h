#pragma once
// The control requests that ask the device stack: IOCTL_ZEB_GET_DEVICE_ID,
// IOCTL_ZEB_GET_DEVICE_TEXT and IOCTL_ZEB_GET_DEVICE_PROPERTY. Passive level.

#include "driver/device_extension.h"
#include "driver/monitor_requests.h"

namespace tenrec::driver {

/// Answers the three device queries; false for any other code.
[[nodiscard]] bool HandleDeviceQuery(DEVICE_EXTENSION& filter, const ControlRequest& request,
                                     ControlAnswer& answer) noexcept;

}  // namespace tenrec::driver
