#pragma once
// The driver's values under its service key, read with their defaults and limits.
// Passive level.

#include "platform/kernel/types.h"
#include "protocol/trigger_block.h"

namespace tenrec::driver {

/// "DriverStartRun" (0 when absent) and "DefaultMonitorSize" (16 MiB when absent, raised to
/// 2 MiB when smaller), read at driver load.
struct DriverParameters {
    kernel::ULONG driverStartRun = 0;
    kernel::ULONG defaultMonitorSize = 0;
};
[[nodiscard]] DriverParameters ReadDriverParameters(kernel::PCWSTR registryPath) noexcept;

/// "LogMaxXferSize": 65536 when absent or 0, lowered to 1048576 when larger.
[[nodiscard]] kernel::ULONG ReadLogMaxXferSize(kernel::PCWSTR registryPath) noexcept;

/// "LogPath" ("C:" when absent), at most 255 characters, one trailing backslash removed
/// when longer than two characters; written NUL-terminated into `out`.
void ReadLogPath(kernel::PCWSTR registryPath, kernel::WCHAR (&out)[256]) noexcept;

/// "TriggerSetting": true, with the block in `out`, only when the value is binary and
/// holds exactly 72 bytes whose first and last byte are not the 0xA5 fill.
[[nodiscard]] bool ReadTriggerSetting(kernel::PCWSTR registryPath, protocol::TriggerBlock& out) noexcept;

}  // namespace tenrec::driver
