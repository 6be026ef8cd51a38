/*
 * Stores device properties as raw bytes in each device's record, keyed by property number and
 * guarded by the record's propertiesMutex. The setters store the bytes and mark the device as
 * bus-enumerated. IoGetDeviceProperty answers only for such devices: it always reports the size,
 * and copies only when the value fits.
 */
#include "platform/kernel/device_property.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "platform/kernel/ntstatus.h"
#include "platform/kernel/object_database.h"

namespace tenrec::kernel {

NTSTATUS IoGetDeviceProperty(PDEVICE_OBJECT deviceObject, DEVICE_REGISTRY_PROPERTY deviceProperty,
                             ULONG bufferLength, PVOID propertyBuffer, PULONG resultLength) noexcept {
    *resultLength = 0;
    // A device that no setter has touched lacks this flag.
    if ((deviceObject->Flags & DO_BUS_ENUMERATED_DEVICE) == 0) {
        return STATUS_INVALID_DEVICE_REQUEST;
    }
    // A nullptr buffer is accepted with length 0, which lets a caller learn the size first. Any
    // non-empty value then gives STATUS_BUFFER_TOO_SMALL.
    if (propertyBuffer == nullptr && bufferLength != 0) {
        return STATUS_INVALID_PARAMETER;
    }
    DeviceRecord& record = RecordOf(deviceObject);
    std::lock_guard lock(record.propertiesMutex);
    const auto found = record.properties.find(deviceProperty);
    if (found == record.properties.end()) {
        return STATUS_OBJECT_NAME_NOT_FOUND;
    }
    const std::vector<std::uint8_t>& value = found->second;
    *resultLength = static_cast<ULONG>(value.size());
    // For example, a 12-byte value and a 10-byte buffer give resultLength 12 with nothing copied.
    if (value.size() > bufferLength) {
        return STATUS_BUFFER_TOO_SMALL;
    }
    // Skipping the copy for an empty value also covers a nullptr buffer.
    if (!value.empty()) {
        std::memcpy(propertyBuffer, value.data(), value.size());
    }
    return STATUS_SUCCESS;
}

void SetDeviceProperty(PDEVICE_OBJECT physicalDeviceObject, DEVICE_REGISTRY_PROPERTY deviceProperty,
                       std::span<const std::uint8_t> value) {
    DeviceRecord& record = RecordOf(physicalDeviceObject);
    {
        std::lock_guard lock(record.propertiesMutex);
        // Setting the same property again replaces the earlier bytes.
        record.properties[deviceProperty].assign(value.begin(), value.end());
    }
    physicalDeviceObject->Flags |= DO_BUS_ENUMERATED_DEVICE;
}

void SetDevicePropertyString(PDEVICE_OBJECT physicalDeviceObject, DEVICE_REGISTRY_PROPERTY deviceProperty,
                             std::u16string_view text) {
    // Each UTF-16 unit is written low byte first, so u"A" becomes the bytes 41 00 and then the 00
    // 00 terminator.
    std::vector<std::uint8_t> bytes;
    bytes.reserve((text.size() + 1) * 2);
    for (const char16_t unit : text) {
        bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    SetDeviceProperty(physicalDeviceObject, deviceProperty, bytes);
}

}  // namespace tenrec::kernel
