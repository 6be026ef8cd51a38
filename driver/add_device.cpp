// Attachment to a USB device's stack: the filter device, its numbered control device,
// and the capture state with which monitoring can begin.
#include <memory>

#include "driver/connection_log.h"
#include "driver/device_extension.h"
#include "driver/driver_entry.h"
#include "driver/driver_globals.h"
#include "driver/pool.h"
#include "driver/registry_parameters.h"
#include "platform/kernel/ntstatus.h"
#include "platform/kernel/object_names.h"
#include "platform/kernel/unicode_string.h"
#include "protocol/registry_values.h"

namespace tenrec::driver {

using namespace tenrec::kernel;

namespace {

// Name buffers: "\DosDevices\VAVARUZOD" (21 characters) or "\DosDevices\ZEBFILTERUSB" (24)
// with up to ten digits and a NUL fit in 108 and 114 bytes.
constexpr USHORT kControlNameBytes = 108;
constexpr USHORT kLinkNameBytes = 114;
// Numbers tried before giving up; far more devices than the application scans (30).
constexpr ULONG kMaxControlNumber = 10000;

// Builds "<prefix><n>" in a pool buffer of `bytes`; false when the buffer cannot be had.
bool BuildNumberedName(PCWSTR prefix, ULONG n, USHORT bytes, UNICODE_STRING& name) noexcept {
    name.Buffer = static_cast<PWSTR>(AllocateNonPaged(bytes));
    if (name.Buffer == nullptr) return false;
    name.Length = 0;
    name.MaximumLength = bytes;
    WCHAR digits[12];
    UNICODE_STRING number{0, sizeof digits, digits};
    UNICODE_STRING head{};
    RtlInitUnicodeString(&head, prefix);
    RtlCopyUnicodeString(&name, &head);
    RtlIntegerToUnicodeString(n, 10, &number);
    RtlAppendUnicodeStringToString(&name, &number);
    if (name.Length + sizeof(WCHAR) <= name.MaximumLength) name.Buffer[name.Length / sizeof(WCHAR)] = 0;
    return true;
}

void FreeName(UNICODE_STRING& name) noexcept {
    FreePool(name.Buffer);
    name = {};
}

// Creates "\DosDevices\VAVARUZOD<n>" with the lowest free n and its link; the names stay in
// the filter's extension. Returns the control device, or nullptr with the status.
PDEVICE_OBJECT CreateControlDevice(PDRIVER_OBJECT driver, DEVICE_EXTENSION& filter,
                                   NTSTATUS& status) noexcept {
    for (ULONG n = 0; n < kMaxControlNumber; ++n) {
        if (!BuildNumberedName(u"\\DosDevices\\VAVARUZOD", n, kControlNameBytes, filter.controlName)) {
            status = STATUS_INSUFFICIENT_RESOURCES;
            return nullptr;
        }
        if (!BuildNumberedName(u"\\DosDevices\\ZEBFILTERUSB", n, kLinkNameBytes, filter.linkName)) {
            FreeName(filter.controlName);
            status = STATUS_INSUFFICIENT_RESOURCES;
            return nullptr;
        }
        PDEVICE_OBJECT control = nullptr;
        status = IoCreateDevice(driver, sizeof(DEVICE_EXTENSION), &filter.controlName, FILE_DEVICE_UNKNOWN, 0,
                                FALSE, &control);
        if (status == STATUS_OBJECT_NAME_COLLISION) {
            FreeName(filter.controlName);
            FreeName(filter.linkName);
            continue;
        }
        if (!NT_SUCCESS(status)) {
            FreeName(filter.controlName);
            FreeName(filter.linkName);
            return nullptr;
        }
        // Without its link the device is still usable under its own name.
        if (!NT_SUCCESS(IoCreateSymbolicLink(&filter.linkName, &filter.controlName)))
            FreeName(filter.linkName);
        return control;
    }
    status = STATUS_OBJECT_NAME_COLLISION;
    return nullptr;
}

DEVICE_TYPE TopDeviceType(PDEVICE_OBJECT physicalDeviceObject) noexcept {
    PDEVICE_OBJECT top = IoGetAttachedDeviceReference(physicalDeviceObject);
    if (top == nullptr) return FILE_DEVICE_UNKNOWN;
    const DEVICE_TYPE type = top->DeviceType;
    ObDereferenceObject(top);
    return type;
}

}  // namespace

NTSTATUS AddDevice(PDRIVER_OBJECT driverObject, PDEVICE_OBJECT physicalDeviceObject) noexcept {
    const DriverGlobals& g = Globals();
    PDEVICE_OBJECT filterDevice = nullptr;
    NTSTATUS status = IoCreateDevice(driverObject, sizeof(DEVICE_EXTENSION), nullptr,
                                     TopDeviceType(physicalDeviceObject), 0, FALSE, &filterDevice);
    if (!NT_SUCCESS(status)) return status;

    auto* ext = std::construct_at(ExtensionOf(filterDevice));
    ext->kind = DeviceKind::Filter;
    ext->self = filterDevice;
    ext->physicalDevice = physicalDeviceObject;
    KeInitializeEvent(&ext->handleEvent, SynchronizationEvent, TRUE);
    KeInitializeEvent(&ext->workItemIdle, NotificationEvent, TRUE);

    ext->lowerDevice = IoAttachDeviceToDeviceStack(filterDevice, physicalDeviceObject);
    if (ext->lowerDevice == nullptr) {
        std::destroy_at(ext);
        IoDeleteDevice(filterDevice);
        return STATUS_NO_SUCH_DEVICE;
    }
    MonitorState& monitor = ext->monitor;
    monitor.logMaxXferSize.store(ReadLogMaxXferSize(g.registryPath.Buffer), std::memory_order_relaxed);
    filterDevice->Flags |= DO_DIRECT_IO | DO_POWER_PAGABLE;
    filterDevice->Flags &= ~DO_DEVICE_INITIALIZING;

    PDEVICE_OBJECT controlDevice = CreateControlDevice(driverObject, *ext, status);
    if (controlDevice != nullptr) {
        controlDevice->Flags |= DO_BUFFERED_IO;
        auto* control = std::construct_at(ExtensionOf(controlDevice));
        control->kind = DeviceKind::Control;
        control->filterDevice = filterDevice;
        control->filterExtension = ext;
        ext->controlDevice = controlDevice;
        ext->controlExtension = control;
        // Last: an open is accepted from here on and must find the extension complete.
        controlDevice->Flags &= ~DO_DEVICE_INITIALIZING;
    }
    // Monitoring starts off and cleared (the constructed state), SequenceNo at 0.
    if (controlDevice == nullptr) return STATUS_SUCCESS;  // passes traffic, offers no capture

    monitor.SetTrigger(protocol::TriggerBlock{});
    monitor.sizeLimitOn.store(false, std::memory_order_relaxed);
    monitor.ResetPostTriggerCount();
    const bool logFromConnection = (g.driverStartRun & protocol::DRIVER_START_RUN_LOG) != 0;
    const bool ring = logFromConnection && (g.driverStartRun & protocol::DRIVER_START_RUN_RING) != 0;
    (void)monitor.buffer.Allocate(g.defaultMonitorSize, ring);
    monitor.sizeLimitOn.store(ring, std::memory_order_relaxed);
    monitor.sizeLimit.store(g.defaultMonitorSize, std::memory_order_relaxed);
    if (logFromConnection) StartConnectionLogging(*ext);
    return STATUS_SUCCESS;
}

}  // namespace tenrec::driver
