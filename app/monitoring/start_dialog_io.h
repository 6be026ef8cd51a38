#pragma once
// What the monitor start dialog is given and what it hands back after "START".

#include <cstdint>
#include <string>

#include "app/document/settings_record.h"
#include "app/engine/device_info.h"

namespace tenrec::monitoring {

class DeviceScanner;

enum class StartDialogVariant : std::uint8_t {
    Monitor,       // start monitoring, or end a device's connection-time logging
    BootLogSetup,  // edit what the driver uses when it logs from a device's connection
};

/// Buffer sizes above this many MB do not fit the 32-bit byte counts of the driver.
inline constexpr std::uint32_t kMaxBufferMb = 4095;

/// Log file flags of the set-up variant.
inline constexpr std::uint8_t kLogFlagAutoSave = 2;
inline constexpr std::uint8_t kLogFlagTimeInName = 4;

struct MonitorStartInput {
    StartDialogVariant variant = StartDialogVariant::Monitor;
    /// The settings shown (after message 802, with the size that could be obtained).
    document::MonitorSettings settings = document::DefaultMonitorSettings();
    /// The device chosen last time, preselected when it is still there.
    int deviceIndex = 0;
    /// Upper limits of the buffer size in MB (MaxAppSize, MaxDriverSize); capped at kMaxBufferMb.
    std::uint32_t maxAppMb = 1024;
    std::uint32_t maxDriverMb = 1024;
    /// Set-up variant only: the folder of the driver's log files and the log file flags.
    std::string logFolder = "C:";
    std::uint8_t logFlags = 0;
    /// The control devices to list; null means the system's (errors shown over the dialog).
    DeviceScanner* scanner = nullptr;
};

struct MonitorStartChoice {
    int deviceIndex = 0;
    std::string devicePath;  // "\\.\VAVARUZOD<n>"
    /// The edited settings; the trigger block is fit to go to the driver (TrgDetected 0,
    /// undefined bits clear). TrgSetupOptions is the caller's to set.
    document::MonitorSettings settings{};
    /// The chosen device logs since its connection: START ends that logging (MonitorMode 3).
    bool loggingDeviceChosen = false;
    /// The chosen device's identity and texts as the dialog read them.
    engine::TargetDeviceInfo deviceInfo;
    /// Set-up variant only.
    std::string logFolder;
    std::uint8_t logFlags = 0;
};

}  // namespace tenrec::monitoring
