/*
 * Builds a Plug and Play query IRP of its own, sends it to the lower device and waits at passive
 * level for the answer. QueryDeviceId and QueryDeviceText share SendQuery and differ only in the
 * lambda that fills the stack location's parameters.
 */
#include "driver/pnp_query.h"

#include "platform/kernel/event.h"
#include "platform/kernel/irp.h"
#include "platform/kernel/ntstatus.h"

namespace tenrec::driver {

using namespace tenrec::kernel;

namespace {

NTSTATUS SignalOnCompletion(PDEVICE_OBJECT /*device*/, PIRP /*irp*/, PVOID context) noexcept {
    KeSetEvent(static_cast<PKEVENT>(context), IO_NO_INCREMENT, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;  // the IRP is ours: it is freed below
}

template <typename Fill>
NTSTATUS SendQuery(PDEVICE_OBJECT lowerDevice, UCHAR minor, Fill fill, PWSTR& result) noexcept {
    result = nullptr;
    PIRP irp = IoAllocateIrp(static_cast<CCHAR>(lowerDevice->StackSize + 1), FALSE);
    if (irp == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;  // what a stack that does not answer leaves
    irp->IoStatus.Information = 0;
    // The parameters go into the next stack location, the one the lower driver reads as its
    // current.
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_PNP;
    next->MinorFunction = minor;
    fill(*next);
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IoSetCompletionRoutine(irp, SignalOnCompletion, &done, TRUE, TRUE, TRUE);
    // The wait is needed only on STATUS_PENDING; otherwise the completion routine has already
    // signalled.
    if (IoCallDriver(lowerDevice, irp) == STATUS_PENDING) {
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    }
    const NTSTATUS status = irp->IoStatus.Status;
    // The answer's buffer is taken only on success; on failure result stays null.
    if (NT_SUCCESS(status)) result = reinterpret_cast<PWSTR>(irp->IoStatus.Information);
    // The IRP is freed here because the completion routine stopped the I/O manager's completion.
    IoFreeIrp(irp);
    return status;
}

}  // namespace

NTSTATUS QueryDeviceId(PDEVICE_OBJECT lowerDevice, ULONG idType, PWSTR& result) noexcept {
    return SendQuery(
        lowerDevice, IRP_MN_QUERY_ID, [&](IO_STACK_LOCATION& s) { s.Parameters.QueryId.IdType = idType; },
        result);
}

NTSTATUS QueryDeviceText(PDEVICE_OBJECT lowerDevice, ULONG textType, LCID locale, PWSTR& result) noexcept {
    return SendQuery(
        lowerDevice, IRP_MN_QUERY_DEVICE_TEXT,
        [&](IO_STACK_LOCATION& s) {
            s.Parameters.QueryDeviceText.DeviceTextType = textType;
            s.Parameters.QueryDeviceText.LocaleId = locale;
        },
        result);
}

}  // namespace tenrec::driver
