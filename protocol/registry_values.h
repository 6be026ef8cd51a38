#pragma once
// The driver's registry values (written by the application's settings dialog,
// read by the driver at load and at attachment) and the control device names.

#include <cstdint>
#include <string_view>

namespace tenrec::protocol {

/// Service key of the driver, relative to HKEY_LOCAL_MACHINE.
inline constexpr std::string_view kServicesKey = "System\\CurrentControlSet\\Services";
inline constexpr std::string_view kDriverServiceName = "TapUsbFilter";

inline constexpr std::string_view kValueDriverStartRun = "DriverStartRun";
inline constexpr std::string_view kValueDefaultMonitorSize = "DefaultMonitorSize";
inline constexpr std::string_view kValueLogMaxXferSize = "LogMaxXferSize";
inline constexpr std::string_view kValueLogPath = "LogPath";
inline constexpr std::string_view kValueTriggerSetting = "TriggerSetting";

// "DriverStartRun" bits.
inline constexpr std::uint32_t DRIVER_START_RUN_LOG = 0x1;         // log from device connection
inline constexpr std::uint32_t DRIVER_START_RUN_WRITE_FILE = 0x2;  // write a file when that logging ends
inline constexpr std::uint32_t DRIVER_START_RUN_DATED_NAME = 0x4;  // date and time in the file name
inline constexpr std::uint32_t DRIVER_START_RUN_RING = 0x8;        // buffer in ring mode

inline constexpr std::uint32_t kDefaultDriverStartRun = 0;
inline constexpr std::uint32_t kDefaultMonitorSize = 16777216;    // 16 MiB
inline constexpr std::uint32_t kMinDefaultMonitorSize = 2097152;  // smaller values are raised to 2 MiB
inline constexpr std::string_view kDefaultLogPath = "C:";
inline constexpr std::uint32_t kMaxLogPathChars = 255;

/// Application profile (HKEY_CURRENT_USER).
inline constexpr std::string_view kAppProfileKey = "Software\\Norvik Systems\\Tenrec";
inline constexpr std::string_view kAppInfoSection = "TenrecInfo";
inline constexpr std::string_view kValueMaxDriverSize = "MaxDriverSize";
inline constexpr std::string_view kValueMaxAppSize = "MaxAppSize";

// Control devices: "\DosDevices\VAVARUZOD<n>" with link "\DosDevices\ZEBFILTERUSB<n>",
// opened by the application as "\\.\VAVARUZOD<n>", n = 0..29.
inline constexpr std::string_view kControlDevicePrefix = "\\DosDevices\\VAVARUZOD";
inline constexpr std::string_view kControlLinkPrefix = "\\DosDevices\\ZEBFILTERUSB";
inline constexpr std::string_view kControlOpenPrefix = "\\\\.\\VAVARUZOD";
inline constexpr std::uint32_t kMaxControlDevices = 30;

}  // namespace tenrec::protocol
