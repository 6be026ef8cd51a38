/*
 * Creates each driver object in one pool block together with its extension. A heap DriverRecord,
 * reached through DriverSection, owns the strings the object's UNICODE_STRINGs point into.
 * LoadDriver fills the object, sets every dispatch slot to a routine that fails the request, and
 * runs the entry point. UnloadDriver refuses while the record counts live devices; otherwise it
 * runs DriverUnload and frees both allocations through FreeDriver. Both require PASSIVE_LEVEL.
 */
#include "platform/kernel/driver_loader.h"

#include <new>
#include <string>

#include "platform/kernel/irql.h"
#include "platform/kernel/ntstatus.h"
#include "platform/kernel/object_database.h"
#include "platform/kernel/pool.h"

namespace tenrec::kernel {
namespace {

constexpr ULONG kDriverTag = PoolTag("Drvo");

// Completes the IRP itself, as every dispatch routine must, and returns the same status it stored.
NTSTATUS InvalidDeviceRequest(PDEVICE_OBJECT /*deviceObject*/, PIRP irp) {
    irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_INVALID_DEVICE_REQUEST;
}

// The result borrows the buffer of `text`, so `text` must outlive it. Lengths are in bytes without
// a terminator, so u"foo" gives a Length of 6.
UNICODE_STRING Describe(std::u16string& text) noexcept {
    UNICODE_STRING string{};
    string.Buffer = text.data();
    string.Length = static_cast<USHORT>(text.size() * sizeof(WCHAR));
    string.MaximumLength = string.Length;
    return string;
}

// Keeping both in one allocation means a single free releases both.
struct DriverMemory {
    DRIVER_OBJECT object;
    DRIVER_EXTENSION extension;
};

// Releases the record and then the pool block, both allocated by LoadDriver.
void FreeDriver(PDRIVER_OBJECT driver) noexcept {
    delete &RecordOf(driver);
    ExFreePoolWithTag(driver, kDriverTag);
}

}  // namespace

std::u16string ServiceRegistryPath(std::u16string_view serviceName) {
    return u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\" + std::u16string(serviceName);
}

PDRIVER_OBJECT LoadDriver(std::u16string_view serviceName, PDRIVER_INITIALIZE driverEntry, NTSTATUS& status) {
    CheckIrqlAtMost(PASSIVE_LEVEL, "LoadDriver above PASSIVE_LEVEL");
    auto* memory =
        static_cast<DriverMemory*>(ExAllocatePool2(POOL_FLAG_NON_PAGED, sizeof(DriverMemory), kDriverTag));
    // The record is created only when the pool block was allocated. Either failure frees whatever
    // exists and reports STATUS_INSUFFICIENT_RESOURCES.
    auto* record = memory == nullptr ? nullptr : new (std::nothrow) DriverRecord;
    if (record == nullptr) {
        if (memory != nullptr) {
            ExFreePoolWithTag(memory, kDriverTag);
        }
        status = STATUS_INSUFFICIENT_RESOURCES;
        return nullptr;
    }
    // The strings live in the record, so the UNICODE_STRINGs built from them below stay valid
    // until FreeDriver.
    record->serviceName = serviceName;
    // For example, service "foo" gives "\Driver\foo".
    record->driverName = u"\\Driver\\" + record->serviceName;
    record->registryPath = ServiceRegistryPath(serviceName);

    PDRIVER_OBJECT driver = &memory->object;
    driver->Type = IO_TYPE_DRIVER;
    driver->Size = static_cast<CSHORT>(sizeof(DRIVER_OBJECT));
    driver->DriverSection = record;
    driver->DriverExtension = &memory->extension;
    driver->DriverExtension->DriverObject = driver;
    driver->DriverExtension->ServiceKeyName = Describe(record->serviceName);
    driver->DriverName = Describe(record->driverName);
    driver->DriverInit = driverEntry;
    // Every slot is filled before the entry point runs, so a slot the driver never sets fails
    // requests instead of calling a null pointer.
    for (PDRIVER_DISPATCH& dispatch : driver->MajorFunction) {
        dispatch = InvalidDeviceRequest;
    }

    // A copy that dies with the call, so a driver that keeps the pointer is caught by the sanitizers.
    std::u16string registryPath = record->registryPath;
    UNICODE_STRING registryPathString = Describe(registryPath);
    // On failure the entry point's status is left in `status`, and the object is freed without
    // calling DriverUnload.
    status = driverEntry(driver, &registryPathString);
    if (!NT_SUCCESS(status)) {
        FreeDriver(driver);
        return nullptr;
    }
    return driver;
}

NTSTATUS UnloadDriver(PDRIVER_OBJECT driverObject) {
    CheckIrqlAtMost(PASSIVE_LEVEL, "UnloadDriver above PASSIVE_LEVEL");
    {
        // The live-device count is read under the object-database lock, which is released before
        // DriverUnload runs.
        std::lock_guard lock(ObjectDatabaseLock());
        if (RecordOf(driverObject).liveDevices != 0) {
            return STATUS_DEVICE_BUSY;
        }
    }
    if (driverObject->DriverUnload != nullptr) {
        driverObject->DriverUnload(driverObject);
    }
    FreeDriver(driverObject);
    return STATUS_SUCCESS;
}

}  // namespace tenrec::kernel
