#pragma once
// Loading and unloading drivers, as the I/O manager does for usbsim: a driver
// object with every dispatch entry set to complete requests with
// STATUS_INVALID_DEVICE_REQUEST, then the driver's entry point.

#include <string_view>

#include "platform/kernel/device_object.h"

namespace tenrec::kernel {

/// The registry path a driver of `serviceName` receives:
/// "\Registry\Machine\System\CurrentControlSet\Services\<serviceName>".
[[nodiscard]] std::u16string ServiceRegistryPath(std::u16string_view serviceName);

/// Creates the driver object (pool tag "Drvo") for service `serviceName` and calls
/// `driverEntry` with it and the service's registry path, which is valid only during the
/// call (as on Windows, the driver keeps a copy). When the entry point fails, the object is
/// freed and nullptr returned; `status` holds the entry point's status.
[[nodiscard]] PDRIVER_OBJECT LoadDriver(std::u16string_view serviceName, PDRIVER_INITIALIZE driverEntry,
                                        NTSTATUS& status);

/// Calls the driver's unload routine and frees the driver object. STATUS_DEVICE_BUSY, with
/// nothing done, while a device object of the driver is not yet freed.
NTSTATUS UnloadDriver(PDRIVER_OBJECT driverObject);

}  // namespace tenrec::kernel
