// Plug and Play for the filter device: start (with the device texts), removal states,
// and removal with the wait for open control-device handles and the clean-up.
#include <algorithm>
#include <cstring>
#include <memory>

#include "driver/connection_log.h"
#include "driver/device_extension.h"
#include "driver/driver_entry.h"
#include "driver/driver_globals.h"
#include "driver/pnp_query.h"
#include "driver/pool.h"
#include "platform/kernel/irp.h"
#include "platform/kernel/ntstatus.h"
#include "platform/kernel/object_names.h"
#include "platform/kernel/pool.h"
#include "protocol/control_blocks.h"
#include "protocol/registry_values.h"

namespace tenrec::driver {

using namespace tenrec::kernel;

namespace {

// Hands the IRP to the lower driver with this stack location reused, so the filter sees no
// completion.
NTSTATUS PassDown(const DEVICE_EXTENSION& ext, PIRP irp) noexcept {
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(ext.lowerDevice, irp);
}

NTSTATUS SignalOnCompletion(PDEVICE_OBJECT /*device*/, PIRP /*irp*/, PVOID context) noexcept {
    KeSetEvent(static_cast<PKEVENT>(context), IO_NO_INCREMENT, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;  // completed again below, after the filter's own work
}

// Sends the IRP down with a copied stack location and waits until the lower driver completes it.
// The completion routine keeps the IRP from finishing, so the caller must complete it afterwards.
// Waiting only on STATUS_PENDING is enough, because otherwise the routine has already run.
NTSTATUS ForwardAndWait(const DEVICE_EXTENSION& ext, PIRP irp) noexcept {
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IoCopyCurrentIrpStackLocationToNext(irp);
    IoSetCompletionRoutine(irp, SignalOnCompletion, &done, TRUE, TRUE, TRUE);
    if (IoCallDriver(ext.lowerDevice, irp) == STATUS_PENDING) {
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    }
    return irp->IoStatus.Status;
}

void FreeText(UNICODE_STRING& text) noexcept {
    FreePool(text.Buffer);
    // Reset to empty, so a second FreeText on the same string frees nothing.
    text = {};
}

// Replaces `text` with a non-paged copy of the device text of `type`.
void KeepDeviceText(const DEVICE_EXTENSION& ext, ULONG type, UNICODE_STRING& text) noexcept {
    PWSTR answer = nullptr;
    if (!NT_SUCCESS(QueryDeviceText(ext.lowerDevice, type, protocol::kDeviceTextLocale, answer)) ||
        answer == nullptr) {
        return;
    }
    // Capped at 0x7FFE characters so both lengths fit a USHORT: 0x7FFE characters give Length
    // 0xFFFC and MaximumLength 0xFFFE.
    const std::size_t chars = std::min<std::size_t>(std::char_traits<char16_t>::length(answer), 0x7FFE);
    auto* copy = static_cast<PWSTR>(AllocateNonPaged((chars + 1) * sizeof(WCHAR)));
    if (copy != nullptr) {
        std::memcpy(copy, answer, chars * sizeof(WCHAR));
        copy[chars] = 0;
        // The old text is replaced only once the copy exists; a failed query or allocation leaves
        // it as it was.
        FreeText(text);
        text.Buffer = copy;
        text.Length = static_cast<USHORT>(chars * sizeof(WCHAR));
        text.MaximumLength = static_cast<USHORT>((chars + 1) * sizeof(WCHAR));
    }
    ExFreePool(answer);
}

NTSTATUS StartDevice(DEVICE_EXTENSION& ext, PIRP irp) noexcept {
    const NTSTATUS status = ForwardAndWait(ext, irp);
    // Texts are asked for after the lower stack has handled the start, whatever status it
    // returned.
    KeepDeviceText(ext, DeviceTextDescription, ext.description);
    KeepDeviceText(ext, DeviceTextLocationInformation, ext.location);
    irp->IoStatus.Status = status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

void WaitForControlHandles(DEVICE_EXTENSION& ext) noexcept {
    // The event is signalled at every close; the count decides when all are gone.
    while (std::atomic_ref<LONG>(ext.openHandles).load() > 0) {
        // Each wake-up re-reads the count, so a close that leaves other handles open keeps the
        // wait going.
        KeWaitForSingleObject(&ext.handleEvent, Executive, KernelMode, FALSE, nullptr);
    }
}

void CleanUp(DEVICE_EXTENSION& ext) noexcept {
    // The link is deleted while its name is still allocated, and only then is the name freed.
    if (ext.linkName.Buffer != nullptr) IoDeleteSymbolicLink(&ext.linkName);
    FreeText(ext.linkName);
    FreeText(ext.controlName);
    FreeText(ext.description);
    FreeText(ext.location);
    ext.monitor.buffer.Free();
    if (ext.controlDevice != nullptr) {
        // Its extension holds only pointers; it goes with the device object's memory.
        IoDeleteDevice(ext.controlDevice);
        ext.controlDevice = nullptr;
        ext.controlExtension = nullptr;
    }
    IoDetachDevice(ext.lowerDevice);
    // Saved before the extension is destroyed, since the extension lives in the device object's
    // memory, which IoDeleteDevice releases last.
    PDEVICE_OBJECT self = ext.self;
    std::destroy_at(&ext);
    IoDeleteDevice(self);
}

NTSTATUS RemoveDevice(DEVICE_EXTENSION& ext, PIRP irp) noexcept {
    MonitorState& m = ext.monitor;
    m.removal.store(true, std::memory_order_relaxed);
    ReleaseLogWorkItem(ext);  // a queued write-out finishes before the device goes
    // Connection-time logging still active at removal is stopped here, and its file is written at
    // passive level when DriverStartRun asks for a file.
    if (m.bootLog.load(std::memory_order_relaxed) &&
        (Globals().driverStartRun & protocol::DRIVER_START_RUN_WRITE_FILE) != 0) {
        m.bootLog.store(false, std::memory_order_relaxed);
        m.running.store(false, std::memory_order_relaxed);
        WriteLogFile(ext);
    }
    // The removal is passed down first. The handle wait and the clean-up come after, so the device
    // is deleted only once no control-device handle is open.
    const NTSTATUS status = PassDown(ext, irp);
    WaitForControlHandles(ext);
    CleanUp(ext);
    return status;
}

}  // namespace

NTSTATUS DispatchPnp(PDEVICE_OBJECT device, PIRP irp) noexcept {
    DEVICE_EXTENSION& ext = *ExtensionOf(device);
    // The control device takes no Plug and Play requests; each one is completed here with
    // STATUS_NOT_IMPLEMENTED.
    if (ext.kind == DeviceKind::Control) {
        const NTSTATUS status = STATUS_NOT_IMPLEMENTED;
        irp->IoStatus.Status = status;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return status;
    }
    MonitorState& m = ext.monitor;
    switch (IoGetCurrentIrpStackLocation(irp)->MinorFunction) {
        case IRP_MN_START_DEVICE:
            return StartDevice(ext, irp);
        case IRP_MN_QUERY_REMOVE_DEVICE:
            // Set at query-remove, and cleared again if the removal is cancelled.
            m.removal.store(true, std::memory_order_relaxed);
            return PassDown(ext, irp);
        case IRP_MN_CANCEL_REMOVE_DEVICE:
            m.removal.store(false, std::memory_order_relaxed);
            return PassDown(ext, irp);
        case IRP_MN_SURPRISE_REMOVAL: {
            m.removal.store(true, std::memory_order_relaxed);
            const NTSTATUS status = PassDown(ext, irp);
            // Recorded after the request went down; the device object stays until
            // IRP_MN_REMOVE_DEVICE arrives.
            ext.surpriseRemoved = true;
            return status;
        }
        case IRP_MN_REMOVE_DEVICE:
            return RemoveDevice(ext, irp);
        default:
            return PassDown(ext, irp);
    }
}

}  // namespace tenrec::driver
