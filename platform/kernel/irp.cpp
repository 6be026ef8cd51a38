/*
 * Allocates, initializes, dispatches, completes and cancels IRPs. The stack locations sit right
 * after the IRP in the same pool block; CurrentLocation starts at StackCount + 1 with
 * CurrentStackLocation one past the last location. IofCallDriver moves both one step down before
 * calling the driver, and IofCompleteRequest walks them back up, running completion routines,
 * until they pass the top and FinishCompletedIrp takes over. Cancellation goes through the
 * atomically exchanged CancelRoutine and one global cancel spin lock.
 */
#include "platform/kernel/irp.h"

#include <atomic>
#include <cstring>

#include "platform/kernel/device_object.h"
#include "platform/kernel/io_completion.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/ntstatus.h"
#include "platform/kernel/pool.h"
#include "platform/kernel/spin_lock.h"

namespace tenrec::kernel {
namespace {

constexpr ULONG kIrpTag = PoolTag("Irp ");

KSPIN_LOCK g_cancelSpinLock = 0;

// Locations start right after the IRP structure; IoSizeOfIrp must count them for this to stay
// inside the block.
PIO_STACK_LOCATION StackBase(PIRP irp) noexcept { return reinterpret_cast<PIO_STACK_LOCATION>(irp + 1); }

// Chooses from the final status: SL_INVOKE_ON_SUCCESS for a success status, SL_INVOKE_ON_ERROR
// otherwise, and SL_INVOKE_ON_CANCEL also when Cancel is set; STATUS_CANCELLED with Cancel set and
// only the cancel flag still invokes.
bool ShouldInvoke(const IO_STACK_LOCATION& stack, const IRP& irp) noexcept {
    if (stack.CompletionRoutine == nullptr) {
        return false;
    }
    const NTSTATUS status = irp.IoStatus.Status;
    return (NT_SUCCESS(status) && (stack.Control & SL_INVOKE_ON_SUCCESS) != 0) ||
           (!NT_SUCCESS(status) && (stack.Control & SL_INVOKE_ON_ERROR) != 0) ||
           (irp.Cancel != 0 && (stack.Control & SL_INVOKE_ON_CANCEL) != 0);
}

}  // namespace

PIRP IoAllocateIrp(CCHAR stackSize, BOOLEAN /*chargeQuota*/) noexcept {
    // CCHAR is signed, so this rejects zero and negative sizes.
    if (stackSize < 1) {
        return nullptr;
    }
    const USHORT size = IoSizeOfIrp(stackSize);
    auto* irp = static_cast<PIRP>(ExAllocatePoolWithTag(NonPagedPool, size, kIrpTag));
    if (irp == nullptr) {
        return nullptr;
    }
    IoInitializeIrp(irp, size, stackSize);
    // IoFreeIrp bug-checks unless this flag is present.
    irp->AllocationFlags = IRP_ALLOCATED_FROM_POOL;
    return irp;
}

// Example: stackSize 2 gives CurrentLocation 3 and CurrentStackLocation at base + 2, one past the
// last; the first IoCallDriver uses base + 1 with CurrentLocation 2.
void IoInitializeIrp(PIRP irp, USHORT packetSize, CCHAR stackSize) noexcept {
    std::memset(static_cast<void*>(irp), 0, packetSize);
    irp->Type = IO_TYPE_IRP;
    irp->Size = packetSize;
    irp->StackCount = stackSize;
    irp->CurrentLocation = static_cast<CHAR>(stackSize + 1);
    irp->Tail.Overlay.CurrentStackLocation = StackBase(irp) + stackSize;
}

void IoReuseIrp(PIRP irp, NTSTATUS status) noexcept {
    // IoInitializeIrp zeroes the whole packet, so the allocation flags are saved and restored;
    // without them IoFreeIrp would bug-check.
    const UCHAR allocationFlags = irp->AllocationFlags;
    IoInitializeIrp(irp, irp->Size, irp->StackCount);
    irp->AllocationFlags = allocationFlags;
    irp->IoStatus.Status = status;
}

void IoFreeIrp(PIRP irp) noexcept {
    if (irp->Type != IO_TYPE_IRP || (irp->AllocationFlags & IRP_ALLOCATED_FROM_POOL) == 0) {
        KeBugCheckEx(DRIVER_VERIFIER_IOMANAGER_VIOLATION, "IoFreeIrp on an IRP IoAllocateIrp did not make",
                     reinterpret_cast<ULONG_PTR>(irp));
    }
    irp->Type = 0;
    ExFreePoolWithTag(irp, kIrpTag);
}

NTSTATUS IofCallDriver(PDEVICE_OBJECT deviceObject, PIRP irp) noexcept {
    CheckIrqlAtMost(DISPATCH_LEVEL, "IoCallDriver above DISPATCH_LEVEL");
    // CurrentLocation 1 means the lowest location is in use; another step would move below
    // StackBase.
    if (irp->CurrentLocation <= 1) {
        KeBugCheckEx(NO_MORE_IRP_STACK_LOCATIONS, "IoCallDriver with no stack location left",
                     reinterpret_cast<ULONG_PTR>(irp));
    }
    --irp->CurrentLocation;
    PIO_STACK_LOCATION stack = --irp->Tail.Overlay.CurrentStackLocation;
    stack->DeviceObject = deviceObject;
    // Checked before it is used as an index into the driver's MajorFunction table.
    if (stack->MajorFunction > IRP_MJ_MAXIMUM_FUNCTION) {
        KeBugCheckEx(DRIVER_VERIFIER_IOMANAGER_VIOLATION, "IRP with an invalid major function",
                     stack->MajorFunction);
    }
    return deviceObject->DriverObject->MajorFunction[stack->MajorFunction](deviceObject, irp);
}

void IofCompleteRequest(PIRP irp, CCHAR /*priorityBoost*/) noexcept {
    CheckIrqlAtMost(DISPATCH_LEVEL, "IoCompleteRequest above DISPATCH_LEVEL");
    // A counter above StackCount + 1 means completion has already passed the top.
    if (irp->CurrentLocation > irp->StackCount + 1) {
        KeBugCheckEx(MULTIPLE_IRP_COMPLETE_REQUESTS, "IRP completed twice", reinterpret_cast<ULONG_PTR>(irp));
    }
    if (irp->IoStatus.Status == STATUS_PENDING) {
        KeBugCheckEx(DRIVER_VERIFIER_IOMANAGER_VIOLATION, "IRP completed with STATUS_PENDING",
                     reinterpret_cast<ULONG_PTR>(irp));
    }
    // The location being completed; the counters move up first, so the routine runs with the
    // caller's location current.
    PIO_STACK_LOCATION stack = irp->Tail.Overlay.CurrentStackLocation;
    ++irp->CurrentLocation;
    ++irp->Tail.Overlay.CurrentStackLocation;
    while (irp->CurrentLocation <= irp->StackCount + 1) {
        irp->PendingReturned = (stack->Control & SL_PENDING_RETURNED) != 0 ? TRUE : FALSE;
        const bool invoke = ShouldInvoke(*stack, *irp);
        const PIO_COMPLETION_ROUTINE routine = stack->CompletionRoutine;
        const PVOID context = stack->Context;
        // Cleared before the call so the location is blank if the IRP is reused or sent again.
        stack->CompletionRoutine = nullptr;
        stack->Context = nullptr;
        stack->Control = 0;
        if (invoke) {
            // The routine belongs to the driver one location up, and gets that driver's device.
            const bool top = irp->CurrentLocation == irp->StackCount + 1;
            PDEVICE_OBJECT device = top ? nullptr : irp->Tail.Overlay.CurrentStackLocation->DeviceObject;
            // The routine's owner now holds the IRP; walking stops and FinishCompletedIrp is not
            // reached.
            if (routine(device, irp, context) == STATUS_MORE_PROCESSING_REQUIRED) {
                return;
            }
        } else if (irp->PendingReturned != 0 && irp->CurrentLocation <= irp->StackCount) {
            IoMarkIrpPending(irp);
        }
        ++stack;
        ++irp->CurrentLocation;
        ++irp->Tail.Overlay.CurrentStackLocation;
    }
    FinishCompletedIrp(irp);
}

// Cancel is set first, then the routine is taken by an atomic exchange, so only one of this call
// and a driver clearing it gets it; FALSE when none was set. The routine runs holding the cancel
// spin lock, with the IRQL to restore in CancelIrql.
BOOLEAN IoCancelIrp(PIRP irp) noexcept {
    irp->Cancel = TRUE;
    const PDRIVER_CANCEL routine = IoSetCancelRoutine(irp, nullptr);
    if (routine == nullptr) {
        return FALSE;
    }
    IoAcquireCancelSpinLock(&irp->CancelIrql);
    // An IRP not yet sent has no current location to take a device from.
    const bool sent = irp->CurrentLocation <= irp->StackCount;
    routine(sent ? IoGetCurrentIrpStackLocation(irp)->DeviceObject : nullptr, irp);
    return TRUE;
}

PDRIVER_CANCEL IoSetCancelRoutine(PIRP irp, PDRIVER_CANCEL cancelRoutine) noexcept {
    return std::atomic_ref<PDRIVER_CANCEL>(irp->CancelRoutine).exchange(cancelRoutine);
}

void IoAcquireCancelSpinLock(PKIRQL irql) noexcept { KeAcquireSpinLock(&g_cancelSpinLock, irql); }

void IoReleaseCancelSpinLock(KIRQL irql) noexcept { KeReleaseSpinLock(&g_cancelSpinLock, irql); }

}  // namespace tenrec::kernel
