/*
 * Builds IRPs for requesters and finishes those the I/O manager owns.
 * IoBuildDeviceIoControlRequest and SendIrpToStack both allocate an IRP, mark it
 * IRP_OWNED_BY_IO_MANAGER and record a UserEvent and UserIosb. When completion runs past the top
 * stack location, FinishCompletedIrp copies buffered output back, releases the system buffer and
 * MDLs through ReleaseBuffers, stores the final status, frees the IRP and signals the event.
 * SendIrpToStack waits on that event itself; callers of IoBuildDeviceIoControlRequest wait on
 * their own event.
 */
#include "platform/kernel/io_manager.h"

#include <algorithm>
#include <cstring>

#include "platform/kernel/bugcheck.h"
#include "platform/kernel/io_completion.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/mdl.h"
#include "platform/kernel/pool.h"

namespace tenrec::kernel {
namespace {

// One tag for allocation and free, so ExFreePoolWithTag in ReleaseBuffers matches
// AttachSystemBuffer.
constexpr ULONG kSystemBufferTag = PoolTag("IoSB");

// Gives the IRP a system buffer of bufferLength bytes, the first inputLength of them copied from
// input; callers pass inputLength no larger than bufferLength. A zero length attaches nothing and
// succeeds; false only when allocation fails.
bool AttachSystemBuffer(PIRP irp, const void* input, ULONG inputLength, ULONG bufferLength) noexcept {
    if (bufferLength == 0) {
        return true;
    }
    // Zeroed, so that output the driver does not write carries no stale kernel memory.
    PVOID buffer = ExAllocatePool2(POOL_FLAG_NON_PAGED, bufferLength, kSystemBufferTag);
    if (buffer == nullptr) {
        return false;
    }
    if (inputLength != 0) {
        std::memcpy(buffer, input, inputLength);
    }
    irp->AssociatedIrp.SystemBuffer = buffer;
    // ReleaseBuffers frees the system buffer only when IRP_DEALLOCATE_BUFFER is set.
    irp->Flags |= IRP_BUFFERED_IO | IRP_DEALLOCATE_BUFFER;
    return true;
}

// Frees what the I/O manager attached: the system buffer when flagged, and every MDL on the
// MdlAddress chain, unlocking locked ones first. Runs both after a failed build and at completion;
// the cleared pointers make a repeated call do nothing.
void ReleaseBuffers(PIRP irp) noexcept {
    if ((irp->Flags & IRP_DEALLOCATE_BUFFER) != 0 && irp->AssociatedIrp.SystemBuffer != nullptr) {
        ExFreePoolWithTag(irp->AssociatedIrp.SystemBuffer, kSystemBufferTag);
        irp->AssociatedIrp.SystemBuffer = nullptr;
    }
    for (PMDL mdl = irp->MdlAddress; mdl != nullptr;) {
        // Next is read before IoFreeMdl, since the MDL is freed by that call.
        PMDL next = mdl->Next;
        if ((mdl->MdlFlags & MDL_PAGES_LOCKED) != 0) {
            MmUnlockPages(mdl);
        }
        IoFreeMdl(mdl);
        mdl = next;
    }
    irp->MdlAddress = nullptr;
}

}  // namespace

PIRP IoBuildDeviceIoControlRequest(ULONG ioControlCode, PDEVICE_OBJECT deviceObject, PVOID inputBuffer,
                                   ULONG inputBufferLength, PVOID outputBuffer, ULONG outputBufferLength,
                                   BOOLEAN internalDeviceIoControl, PKEVENT event,
                                   PIO_STATUS_BLOCK ioStatusBlock) noexcept {
    PIRP irp = IoAllocateIrp(deviceObject->StackSize, FALSE);
    if (irp == nullptr) {
        return nullptr;
    }
    // This flag is what makes FinishCompletedIrp accept the IRP at the end of completion instead
    // of bug-checking.
    irp->AllocationFlags |= IRP_OWNED_BY_IO_MANAGER;
    irp->RequestorMode = KernelMode;
    irp->UserEvent = event;
    irp->UserIosb = ioStatusBlock;
    // The next location is the one the target driver sees as current after IoCallDriver.
    PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
    stack->MajorFunction =
        internalDeviceIoControl != 0 ? IRP_MJ_INTERNAL_DEVICE_CONTROL : IRP_MJ_DEVICE_CONTROL;
    stack->Parameters.DeviceIoControl.IoControlCode = ioControlCode;
    stack->Parameters.DeviceIoControl.InputBufferLength = inputBufferLength;
    stack->Parameters.DeviceIoControl.OutputBufferLength = outputBufferLength;

    bool built = true;
    // Example for METHOD_BUFFERED: input 16 and output 64 bytes give a 64-byte zeroed buffer
    // holding the 16 input bytes; IRP_INPUT_OPERATION is set because output is nonzero, so
    // completion copies back min(Information, 64) bytes.
    switch (METHOD_FROM_CTL_CODE(ioControlCode)) {
        case METHOD_BUFFERED:
            built = AttachSystemBuffer(irp, inputBuffer, inputBufferLength,
                                       std::max(inputBufferLength, outputBufferLength));
            if (outputBufferLength != 0) {
                irp->Flags |= IRP_INPUT_OPERATION;
            }
            irp->UserBuffer = outputBuffer;
            irp->UserBufferLength = outputBufferLength;
            break;
        case METHOD_IN_DIRECT:
        case METHOD_OUT_DIRECT:
            built = AttachSystemBuffer(irp, inputBuffer, inputBufferLength, inputBufferLength);
            // The MDL is allocated with the IRP so it hangs on MdlAddress; it is locked for read
            // access under METHOD_IN_DIRECT and write access under METHOD_OUT_DIRECT.
            if (built && outputBufferLength != 0) {
                PMDL mdl = IoAllocateMdl(outputBuffer, outputBufferLength, FALSE, FALSE, irp);
                built = mdl != nullptr;
                if (built) {
                    const bool in = METHOD_FROM_CTL_CODE(ioControlCode) == METHOD_IN_DIRECT;
                    MmProbeAndLockPages(mdl, KernelMode, in ? IoReadAccess : IoWriteAccess);
                }
            }
            break;
        // No copies are made: the driver gets the caller's pointers as they are.
        default:  // METHOD_NEITHER
            stack->Parameters.DeviceIoControl.Type3InputBuffer = inputBuffer;
            irp->UserBuffer = outputBuffer;
            irp->UserBufferLength = outputBufferLength;
            break;
    }
    // A partly built IRP has its buffer and MDL released before it is freed; the caller sees
    // nullptr as out of memory.
    if (!built) {
        ReleaseBuffers(irp);
        IoFreeIrp(irp);
        return nullptr;
    }
    return irp;
}

IO_STATUS_BLOCK SendIrpToStack(PDEVICE_OBJECT deviceObject,
                               const std::function<void(PIRP, PIO_STACK_LOCATION)>& prepare,
                               NTSTATUS initialStatus) {
    CheckIrqlAtMost(PASSIVE_LEVEL, "SendIrpToStack above PASSIVE_LEVEL");
    // The referenced top device receives the IRP, so its StackSize sizes it; the reference is
    // dropped on both return paths.
    PDEVICE_OBJECT top = IoGetAttachedDeviceReference(deviceObject);
    // Starts as STATUS_INSUFFICIENT_RESOURCES for the allocation failure path; otherwise
    // FinishCompletedIrp overwrites it through UserIosb.
    IO_STATUS_BLOCK result{STATUS_INSUFFICIENT_RESOURCES, 0};
    PIRP irp = IoAllocateIrp(top->StackSize, FALSE);
    if (irp == nullptr) {
        ObDereferenceObject(top);
        return result;
    }
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    irp->AllocationFlags |= IRP_OWNED_BY_IO_MANAGER;
    irp->UserEvent = &done;
    irp->UserIosb = &result;
    // Set before prepare so a PnP request can start at STATUS_NOT_SUPPORTED, which a driver that
    // ignores it passes down unchanged.
    irp->IoStatus.Status = initialStatus;
    prepare(irp, IoGetNextIrpStackLocation(irp));
    (void)IoCallDriver(top, irp);
    // Waiting whatever the dispatch routine returned keeps `done` and `result` alive until
    // the IRP is really finished, even if a driver returns early without STATUS_PENDING.
    (void)KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    ObDereferenceObject(top);
    return result;
}

void FinishCompletedIrp(PIRP irp) noexcept {
    if ((irp->AllocationFlags & IRP_OWNED_BY_IO_MANAGER) == 0) {
        KeBugCheckEx(DRIVER_VERIFIER_IOMANAGER_VIOLATION,
                     "IRP from IoAllocateIrp completed past its top stack location "
                     "(its completion routine must return STATUS_MORE_PROCESSING_REQUIRED)",
                     reinterpret_cast<ULONG_PTR>(irp));
    }
    // Output is copied back only for buffered input operations with a non-error status;
    // Information 100 with UserBufferLength 64 copies 64 bytes.
    if ((irp->Flags & IRP_INPUT_OPERATION) != 0 && !NT_ERROR(irp->IoStatus.Status) &&
        irp->UserBuffer != nullptr && irp->AssociatedIrp.SystemBuffer != nullptr) {
        const ULONG_PTR count = std::min<ULONG_PTR>(irp->IoStatus.Information, irp->UserBufferLength);
        std::memcpy(irp->UserBuffer, irp->AssociatedIrp.SystemBuffer, count);
    }
    ReleaseBuffers(irp);
    if (irp->UserIosb != nullptr) {
        *irp->UserIosb = irp->IoStatus;
    }
    // The event is read before IoFreeIrp frees the IRP; signalling last means a woken waiter finds
    // the status block already filled.
    PKEVENT event = irp->UserEvent;
    IoFreeIrp(irp);
    if (event != nullptr) {
        (void)KeSetEvent(event, 0, FALSE);
    }
}

}  // namespace tenrec::kernel
