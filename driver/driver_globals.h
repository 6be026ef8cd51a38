#pragma once
// What the driver keeps for all its devices.

#include "driver/pipe_table.h"
#include "platform/kernel/device_object.h"

namespace tenrec::driver {

struct DriverGlobals {
    /// Copy of the service key path, for the registry queries at attachment (paged pool;
    /// empty when the copy could not be allocated).
    kernel::UNICODE_STRING registryPath{};
    kernel::ULONG driverStartRun = 0;             // "DriverStartRun" bits
    kernel::ULONG defaultMonitorSize = 16777216;  // "DefaultMonitorSize", at least 2 MiB
    PipeTable pipes;
};

[[nodiscard]] DriverGlobals& Globals() noexcept;

}  // namespace tenrec::driver
