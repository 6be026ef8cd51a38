#pragma once
// The process-wide values `tenrec` establishes at start-up, before the main window exists,
// and the steps that establish them.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/document/document_sink.h"
#include "platform/win32/system_info.h"

namespace tenrec::frame {

struct StartupConfig {
    std::filesystem::path tempFolder;       // the private temporary folder (working copies, index files)
    std::filesystem::path tempCaptureFile;  // tempFolder / "test.ZBu": the last capture
    std::filesystem::path driverFilePath;   // the filter driver file whose version the title window shows
    bool is64BitSystem = true;
    std::string computerName;
    win32::OsVersionInfo osVersion;
    std::uint32_t maxDriverSizeMB = 300;  // upper limit of the driver-mode buffer
    std::uint32_t maxAppSizeMB = 480;     // upper limit of the application-mode buffer
    std::uint32_t driverStartRun = 0;     // the driver's "DriverStartRun" value
};

inline constexpr std::string_view kTempCaptureFileName = "test.ZBu";
inline constexpr std::string_view kDriverFileName64 = "TapUsbFilterX64.Sys";  // 382
inline constexpr std::string_view kDriverFileName32 = "TapUsbFilter.Sys";     // 381
/// The computer name is kept to this many characters.
inline constexpr std::size_t kMaxComputerNameChars = 126;

/// The private temporary folder (created for this user alone, mode 0700) and the temporary
/// capture file in it. Nothing, or the message after which the program ends: it never works
/// in another folder, since closing deletes "test.ZBu" there.
[[nodiscard]] std::optional<document::UserMessage> PrepareTempFolder(StartupConfig& config);

/// The 64-bit flag from the native processor architecture, and the driver file path:
/// `systemDirectory`/Drivers/TapUsbFilterX64.Sys (TapUsbFilter.Sys on a 32-bit system).
void SetDriverFile(StartupConfig& config, std::uint16_t processorArchitecture,
                   const std::filesystem::path& systemDirectory);

/// The operating-system check. Sets the version and the driver-mode limit default; message
/// 119 for a system the program does not run on.
[[nodiscard]] std::optional<document::UserMessage> CheckOperatingSystem(StartupConfig& config,
                                                                        const win32::OsVersionInfo& os);

/// The application-mode limit default, the computer name, `MaxDriverSize` and `MaxAppSize` from
/// the profile (over the defaults the system check set) and "DriverStartRun".
void LoadProfileValues(StartupConfig& config);

/// Everything after the single-instance check, from this system: SetDriverFile,
/// CheckOperatingSystem and LoadProfileValues. Nothing, or the message that ends the start.
[[nodiscard]] std::optional<document::UserMessage> LoadStartupConfig(StartupConfig& config);

}  // namespace tenrec::frame
