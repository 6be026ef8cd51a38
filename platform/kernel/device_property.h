#pragma once
// Device properties of physical device objects (PDOs). On Windows the Plug and
// Play manager answers IoGetDeviceProperty from what the bus driver reported;
// here the bus driver (usbsim) stores each property's bytes on its PDO.

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/kernel/device_object.h"

namespace tenrec::kernel {

using DEVICE_REGISTRY_PROPERTY = ULONG;
inline constexpr DEVICE_REGISTRY_PROPERTY DevicePropertyDeviceDescription = 0;  // REG_SZ
inline constexpr DEVICE_REGISTRY_PROPERTY DevicePropertyHardwareID = 1;         // REG_MULTI_SZ
inline constexpr DEVICE_REGISTRY_PROPERTY DevicePropertyCompatibleIDs = 2;      // REG_MULTI_SZ
inline constexpr DEVICE_REGISTRY_PROPERTY DevicePropertyBootConfiguration = 3;
inline constexpr DEVICE_REGISTRY_PROPERTY DevicePropertyBootConfigurationTranslated = 4;
inline constexpr DEVICE_REGISTRY_PROPERTY DevicePropertyClassName = 5;  // REG_SZ
inline constexpr DEVICE_REGISTRY_PROPERTY DevicePropertyClassGuid = 6;
inline constexpr DEVICE_REGISTRY_PROPERTY DevicePropertyDriverKeyName = 7;
inline constexpr DEVICE_REGISTRY_PROPERTY DevicePropertyManufacturer = 8;
inline constexpr DEVICE_REGISTRY_PROPERTY DevicePropertyFriendlyName = 9;
inline constexpr DEVICE_REGISTRY_PROPERTY DevicePropertyLocationInformation = 10;
inline constexpr DEVICE_REGISTRY_PROPERTY DevicePropertyPhysicalDeviceObjectName = 11;
inline constexpr DEVICE_REGISTRY_PROPERTY DevicePropertyBusTypeGuid = 12;
inline constexpr DEVICE_REGISTRY_PROPERTY DevicePropertyLegacyBusType = 13;
inline constexpr DEVICE_REGISTRY_PROPERTY DevicePropertyBusNumber = 14;
inline constexpr DEVICE_REGISTRY_PROPERTY DevicePropertyEnumeratorName = 15;
inline constexpr DEVICE_REGISTRY_PROPERTY DevicePropertyAddress = 16;

/// Copies the property into `propertyBuffer`. STATUS_INVALID_DEVICE_REQUEST when the device
/// is not a PDO, STATUS_OBJECT_NAME_NOT_FOUND when the bus driver gave no such property,
/// STATUS_BUFFER_TOO_SMALL (with `resultLength` = the size needed) when it does not fit.
NTSTATUS IoGetDeviceProperty(PDEVICE_OBJECT deviceObject, DEVICE_REGISTRY_PROPERTY deviceProperty,
                             ULONG bufferLength, PVOID propertyBuffer, PULONG resultLength) noexcept;

/// Stores a property of `physicalDeviceObject` (which becomes a PDO: DO_BUS_ENUMERATED_DEVICE).
void SetDeviceProperty(PDEVICE_OBJECT physicalDeviceObject, DEVICE_REGISTRY_PROPERTY deviceProperty,
                       std::span<const std::uint8_t> value);
/// A REG_SZ property: the UTF-16LE text and its terminating NUL.
void SetDevicePropertyString(PDEVICE_OBJECT physicalDeviceObject, DEVICE_REGISTRY_PROPERTY deviceProperty,
                             std::u16string_view text);

}  // namespace tenrec::kernel
