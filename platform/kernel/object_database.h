#pragma once
// Internal: the stand-in's bookkeeping behind driver and device objects, and
// the lock that guards device stacks, names and object lifetimes.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/kernel/device_object.h"

namespace tenrec::kernel {

class ControlPublication;

/// Guards AttachedDevice/AttachedTo links, ExtensionFlags, driver device lists,
/// the name table and the publications stored in records.
std::mutex& ObjectDatabaseLock() noexcept;

struct DeviceRecord {
    std::u16string name;                              // as created; empty when unnamed
    std::unique_ptr<ControlPublication> publication;  // when the name is in \DosDevices
    std::filesystem::path socketPath;                 // where that publication serves it
    std::mutex propertiesMutex;
    std::map<ULONG, std::vector<std::uint8_t>> properties;  // guarded by propertiesMutex
};

struct DriverRecord {
    std::u16string driverName;  // "\Driver\<service>"
    std::u16string serviceName;
    std::u16string registryPath;  // "\Registry\Machine\System\CurrentControlSet\Services\<service>"
    LONG liveDevices = 0;         // created and not yet freed; guarded by the database lock
};

[[nodiscard]] inline DeviceRecord& RecordOf(PDEVICE_OBJECT device) noexcept {
    return *static_cast<DeviceRecord*>(device->DeviceObjectExtension->StandIn);
}

[[nodiscard]] inline DriverRecord& RecordOf(PDRIVER_OBJECT driver) noexcept {
    return *static_cast<DriverRecord*>(driver->DriverSection);
}

}  // namespace tenrec::kernel
