#pragma once
// I/O request packets and their stack locations, with the Windows rules: a
// request travels down a device stack one stack location per driver
// (IoCallDriver), and completion (IoCompleteRequest) walks back up, running
// each completion routine in stack order until one returns
// STATUS_MORE_PROCESSING_REQUIRED. Pending state propagates through
// SL_PENDING_RETURNED and Irp->PendingReturned as drivers expect.

#include "platform/kernel/bugcheck.h"
#include "platform/kernel/event.h"
#include "platform/kernel/irp_codes.h"
#include "platform/kernel/shared_field.h"
#include "platform/kernel/types.h"

namespace tenrec::kernel {

struct DEVICE_OBJECT;
using PDEVICE_OBJECT = DEVICE_OBJECT*;
struct MDL;
using PMDL = MDL*;
struct IRP;
using PIRP = IRP*;

inline constexpr CSHORT IO_TYPE_DEVICE = 3;
inline constexpr CSHORT IO_TYPE_DRIVER = 4;
inline constexpr CSHORT IO_TYPE_FILE = 5;
inline constexpr CSHORT IO_TYPE_IRP = 6;

/// One open handle on a device.
struct FILE_OBJECT {
    CSHORT Type;
    CSHORT Size;
    PDEVICE_OBJECT DeviceObject;
    PVOID FsContext;   // free for the driver
    PVOID FsContext2;  // free for the driver
};
using PFILE_OBJECT = FILE_OBJECT*;

using PIO_COMPLETION_ROUTINE = NTSTATUS (*)(PDEVICE_OBJECT deviceObject, PIRP irp, PVOID context);
using PDRIVER_CANCEL = void (*)(PDEVICE_OBJECT deviceObject, PIRP irp);

// IO_STACK_LOCATION::Control bits.
inline constexpr UCHAR SL_PENDING_RETURNED = 0x01;
inline constexpr UCHAR SL_INVOKE_ON_CANCEL = 0x20;
inline constexpr UCHAR SL_INVOKE_ON_SUCCESS = 0x40;
inline constexpr UCHAR SL_INVOKE_ON_ERROR = 0x80;

struct IO_STACK_LOCATION {
    UCHAR MajorFunction;
    UCHAR MinorFunction;
    UCHAR Flags;
    UCHAR Control;
    // Laid out as on x64, so that Others.Argument3 overlays DeviceIoControl.IoControlCode
    // and Argument1 the output length (a URB in Argument1 leaves the code readable).
    union {
        struct {
            PVOID SecurityContext;
            ULONG Options;
            USHORT FileAttributes;
            USHORT ShareAccess;
            ULONG EaLength;
        } Create;
        struct {
            ULONG Length;
            ULONG Key;
            LARGE_INTEGER ByteOffset;
        } Read;
        struct {
            ULONG Length;
            ULONG Key;
            LARGE_INTEGER ByteOffset;
        } Write;
        struct {
            alignas(8) ULONG OutputBufferLength;
            alignas(8) ULONG InputBufferLength;
            alignas(8) ULONG IoControlCode;
            PVOID Type3InputBuffer;
        } DeviceIoControl;
        struct {
            BUS_QUERY_ID_TYPE IdType;
        } QueryId;
        struct {
            DEVICE_TEXT_TYPE DeviceTextType;
            alignas(8) LCID LocaleId;
        } QueryDeviceText;
        struct {
            DEVICE_RELATION_TYPE Type;
        } QueryDeviceRelations;
        struct {
            ULONG SystemContext;
            alignas(8) POWER_STATE_TYPE Type;
            alignas(8) POWER_STATE State;
            alignas(8) POWER_ACTION ShutdownType;
        } Power;
        struct {
            PVOID Argument1;
            PVOID Argument2;
            PVOID Argument3;
            PVOID Argument4;
        } Others;
    } Parameters;
    PDEVICE_OBJECT DeviceObject;
    PFILE_OBJECT FileObject;
    PIO_COMPLETION_ROUTINE CompletionRoutine;
    PVOID Context;
};
using PIO_STACK_LOCATION = IO_STACK_LOCATION*;

// IRP::Flags bits used by the I/O manager's buffered transfers.
inline constexpr ULONG IRP_BUFFERED_IO = 0x10;
inline constexpr ULONG IRP_DEALLOCATE_BUFFER = 0x20;
inline constexpr ULONG IRP_INPUT_OPERATION = 0x40;

// IRP::AllocationFlags bits (the stand-in's own).
inline constexpr UCHAR IRP_ALLOCATED_FROM_POOL = 0x01;  // IoAllocateIrp: IoFreeIrp may free it
inline constexpr UCHAR IRP_OWNED_BY_IO_MANAGER = 0x10;  // finished and freed by the I/O manager

inline constexpr CCHAR IO_NO_INCREMENT = 0;

struct IRP {
    CSHORT Type;
    USHORT Size;
    PMDL MdlAddress;
    ULONG Flags;
    union {
        IRP* MasterIrp;
        PVOID SystemBuffer;
    } AssociatedIrp;
    IO_STATUS_BLOCK IoStatus;
    KPROCESSOR_MODE RequestorMode;
    BOOLEAN PendingReturned;
    CHAR StackCount;
    CHAR CurrentLocation;         // 1-based; StackCount + 1 before the first IoCallDriver
    SharedField<BOOLEAN> Cancel;  // IoCancelIrp sets it while the IRP's holder reads it
    KIRQL CancelIrql;
    UCHAR AllocationFlags;
    PIO_STATUS_BLOCK UserIosb;  // receives IoStatus when an owned IRP completes
    PKEVENT UserEvent;          // signalled when an owned IRP completes
    PDRIVER_CANCEL CancelRoutine;
    PVOID UserBuffer;
    ULONG UserBufferLength;  // bytes of UserBuffer that buffered output may fill
    struct {
        struct {
            PVOID DriverContext[4];  // free for the driver that currently owns the IRP
            PIO_STACK_LOCATION CurrentStackLocation;
            PFILE_OBJECT OriginalFileObject;
        } Overlay;
    } Tail;
    // IoAllocateIrp places the StackCount stack locations right after the IRP.
};
static_assert(sizeof(IRP) % alignof(IO_STACK_LOCATION) == 0);

/// Bytes of an IRP with `stackSize` stack locations.
[[nodiscard]] constexpr USHORT IoSizeOfIrp(CCHAR stackSize) noexcept {
    return static_cast<USHORT>(sizeof(IRP) + static_cast<std::size_t>(stackSize) * sizeof(IO_STACK_LOCATION));
}

/// An IRP from non-paged pool (tag "Irp "), zeroed and initialised; nullptr when out of memory.
[[nodiscard]] PIRP IoAllocateIrp(CCHAR stackSize, BOOLEAN chargeQuota) noexcept;
/// Initialises caller-provided memory of IoSizeOfIrp(stackSize) bytes as an IRP.
void IoInitializeIrp(PIRP irp, USHORT packetSize, CCHAR stackSize) noexcept;
/// Makes a completed IRP from IoAllocateIrp ready to be sent again, with IoStatus.Status = `status`.
void IoReuseIrp(PIRP irp, NTSTATUS status) noexcept;
/// Frees an IRP from IoAllocateIrp (with its MdlAddress chain left to the caller).
void IoFreeIrp(PIRP irp) noexcept;

/// Moves the IRP to the next lower stack location and calls `deviceObject`'s dispatch routine.
NTSTATUS IofCallDriver(PDEVICE_OBJECT deviceObject, PIRP irp) noexcept;
inline NTSTATUS IoCallDriver(PDEVICE_OBJECT deviceObject, PIRP irp) noexcept {
    return IofCallDriver(deviceObject, irp);
}

/// Completes the IRP at its current stack location: runs the completion routines of the
/// locations above in order. An IRP the I/O manager built is then finished (output copied,
/// buffers freed, UserIosb filled, UserEvent signalled) and freed.
void IofCompleteRequest(PIRP irp, CCHAR priorityBoost) noexcept;
inline void IoCompleteRequest(PIRP irp, CCHAR priorityBoost) noexcept {
    IofCompleteRequest(irp, priorityBoost);
}

/// Power requests travel like any other here.
inline NTSTATUS PoCallDriver(PDEVICE_OBJECT deviceObject, PIRP irp) noexcept {
    return IofCallDriver(deviceObject, irp);
}
inline void PoStartNextPowerIrp(PIRP /*irp*/) noexcept {}

/// Sets Irp->Cancel and calls the IRP's cancel routine, if any, holding the cancel spin lock
/// (which the routine releases). Returns TRUE when a routine was called.
BOOLEAN IoCancelIrp(PIRP irp) noexcept;
/// Atomically replaces the cancel routine; returns the previous one.
PDRIVER_CANCEL IoSetCancelRoutine(PIRP irp, PDRIVER_CANCEL cancelRoutine) noexcept;
void IoAcquireCancelSpinLock(PKIRQL irql) noexcept;
void IoReleaseCancelSpinLock(KIRQL irql) noexcept;

[[nodiscard]] inline PIO_STACK_LOCATION IoGetCurrentIrpStackLocation(PIRP irp) noexcept {
    return irp->Tail.Overlay.CurrentStackLocation;
}

/// The location the next lower driver will see. A driver at the lowest location has none.
[[nodiscard]] inline PIO_STACK_LOCATION IoGetNextIrpStackLocation(PIRP irp) noexcept {
    if (irp->CurrentLocation <= 1) {
        KeBugCheckEx(NO_MORE_IRP_STACK_LOCATIONS, "no stack location below the current one",
                     reinterpret_cast<ULONG_PTR>(irp));
    }
    return irp->Tail.Overlay.CurrentStackLocation - 1;
}

/// Hands the current location to the next lower driver unchanged.
inline void IoSkipCurrentIrpStackLocation(PIRP irp) noexcept {
    ++irp->CurrentLocation;
    ++irp->Tail.Overlay.CurrentStackLocation;
}

/// Makes the next location current (for a driver that sends an IRP it built to itself).
inline void IoSetNextIrpStackLocation(PIRP irp) noexcept {
    --irp->CurrentLocation;
    --irp->Tail.Overlay.CurrentStackLocation;
}

/// Copies the current location to the next one, without its completion routine.
inline void IoCopyCurrentIrpStackLocationToNext(PIRP irp) noexcept {
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    *next = *IoGetCurrentIrpStackLocation(irp);
    next->CompletionRoutine = nullptr;
    next->Context = nullptr;
    next->Control = 0;
}

/// Sets the routine that runs when the next lower driver completes the IRP.
inline void IoSetCompletionRoutine(PIRP irp, PIO_COMPLETION_ROUTINE completionRoutine, PVOID context,
                                   BOOLEAN invokeOnSuccess, BOOLEAN invokeOnError,
                                   BOOLEAN invokeOnCancel) noexcept {
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->CompletionRoutine = completionRoutine;
    next->Context = context;
    next->Control = static_cast<UCHAR>((invokeOnSuccess != 0 ? SL_INVOKE_ON_SUCCESS : 0) |
                                       (invokeOnError != 0 ? SL_INVOKE_ON_ERROR : 0) |
                                       (invokeOnCancel != 0 ? SL_INVOKE_ON_CANCEL : 0));
}

/// Marks the IRP pending at the current location (the dispatch routine then returns STATUS_PENDING).
inline void IoMarkIrpPending(PIRP irp) noexcept {
    IoGetCurrentIrpStackLocation(irp)->Control |= SL_PENDING_RETURNED;
}

}  // namespace tenrec::kernel
