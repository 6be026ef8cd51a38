/*
 * Fills a StartupConfig in steps: LoadStartupConfig sets the driver file, checks the system
 * version and then reads the profile, while PrepareTempFolder sets the two temporary paths on its
 * own. The order matters because LoadProfileValues uses the driver-mode limit that
 * CheckOperatingSystem wrote as its default. A refusal from the check returns before the profile
 * is read.
 */
#include "app/frame/startup_config.h"

#include "app/frame/startup_limits.h"
#include "app/frame/startup_messages.h"
#include "app/frame/startup_profile.h"
#include "platform/win32/error_codes.h"
#include "platform/win32/temp_files.h"
#include "protocol/registry_values.h"

namespace tenrec::frame {
namespace {

// At most `chars` UTF-8 characters of `text`, never cutting one in two.
std::string FirstChars(std::string text, std::size_t chars) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte & 0xC0) == 0x80) continue;  // continuation byte
        // Only lead bytes are counted, so the cut falls before the first lead byte past the limit.
        // "héllo" with 2 gives "hé", with the continuation byte of é kept.
        if (count == chars) {
            text.resize(i);
            break;
        }
        ++count;
    }
    return text;
}

}  // namespace

std::optional<document::UserMessage> PrepareTempFolder(StartupConfig& config) {
    std::string folder;
    if (!win32::GetApplicationTempFolder(folder)) {
        // The error code is taken before anything else runs. Both paths are cleared so that no
        // later step works in a folder that could not be prepared.
        const std::uint32_t err = win32::GetLastError();
        config.tempFolder.clear();
        config.tempCaptureFile.clear();
        return TempFolderMessage(err, folder);
    }
    config.tempFolder = folder;
    config.tempCaptureFile = config.tempFolder / kTempCaptureFileName;
    return std::nullopt;
}

void SetDriverFile(StartupConfig& config, std::uint16_t processorArchitecture,
                   const std::filesystem::path& systemDirectory) {
    config.is64BitSystem = processorArchitecture == win32::PROCESSOR_ARCHITECTURE_AMD64;
    config.driverFilePath =
        systemDirectory / "Drivers" / (config.is64BitSystem ? kDriverFileName64 : kDriverFileName32);
}

std::optional<document::UserMessage> CheckOperatingSystem(StartupConfig& config,
                                                          const win32::OsVersionInfo& os) {
    config.osVersion = os;
    const auto driverDefault = DriverLimitDefaultFor(os.majorVersion, os.minorVersion);
    if (!driverDefault) return UnsupportedOsMessage();
    config.maxDriverSizeMB = *driverDefault;
    return std::nullopt;
}

void LoadProfileValues(StartupConfig& config) {
    // The application limit starts from its default here, since the profile read below falls back
    // to whatever this field holds.
    config.maxAppSizeMB = kAppLimitDefaultMB;
    std::string name;
    config.computerName =
        win32::GetComputerName(name) ? FirstChars(std::move(name), kMaxComputerNameChars) : "";
    config.maxDriverSizeMB =
        ProfileLimitMB(ReadProfileNumber(protocol::kValueMaxDriverSize), config.maxDriverSizeMB);
    config.maxAppSizeMB = ProfileLimitMB(ReadProfileNumber(protocol::kValueMaxAppSize), config.maxAppSizeMB);
    config.driverStartRun = ReadDriverStartRun().value;
}

std::optional<document::UserMessage> LoadStartupConfig(StartupConfig& config) {
    SetDriverFile(config, win32::GetNativeProcessorArchitecture(), win32::GetSystemDirectory());
    if (auto refusal = CheckOperatingSystem(config, win32::GetVersionEx())) return refusal;
    LoadProfileValues(config);
    return std::nullopt;
}

}  // namespace tenrec::frame
