#pragma once
// The process-wide values `tenrec` establishes at start-up, before the main window exists.

#include <cstdint>
#include <filesystem>
#include <string>

namespace tenrec::frame {

struct StartupConfig {
    std::filesystem::path tempFolder;       // the private temporary folder (working copies, index files)
    std::filesystem::path tempCaptureFile;  // tempFolder / "test.ZBu": the last capture
    std::filesystem::path driverFilePath;   // the filter driver file whose version the title window shows
    bool is64BitSystem = true;
    std::string computerName;
    std::uint32_t maxDriverSizeMB = 300;  // upper limit of the driver-mode buffer
    std::uint32_t maxAppSizeMB = 480;     // upper limit of the application-mode buffer
    std::uint32_t driverStartRun = 0;     // the driver's "DriverStartRun" value
};

}  // namespace tenrec::frame
