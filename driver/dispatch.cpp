// Dispatch routines. A filter device passes everything down (capturing URBs on the
// way); a control device answers its own requests and refuses the rest.
#include <algorithm>

#include "driver/connection_log.h"
#include "driver/device_extension.h"
#include "driver/device_queries.h"
#include "driver/driver_entry.h"
#include "driver/driver_globals.h"
#include "driver/monitor_requests.h"
#include "driver/urb_capture.h"
#include "driver/urb_layout.h"
#include "platform/kernel/interlocked.h"
#include "platform/kernel/irp.h"
#include "platform/kernel/mdl.h"
#include "platform/kernel/ntstatus.h"
#include "protocol/control_codes.h"

namespace tenrec::driver {

using namespace tenrec::kernel;

namespace {

// The protocol's control codes as the I/O manager composes them: the transfer method in
// each decides how a request's buffers arrive in ControlDeviceControl.
struct ControlCodeParts {
    ULONG code;
    ULONG function;
    ULONG method;
};
// Checked at compile time below; READ_MONITOR_DATA is the only entry whose output comes through an
// MDL.
constexpr ControlCodeParts kControlCodes[] = {
    {protocol::IOCTL_ZEB_GET_DRIVER_VERSION, 0x25, METHOD_BUFFERED},
    {protocol::IOCTL_ZEB_MONITOR_STATUS, 0x26, METHOD_BUFFERED},
    {protocol::IOCTL_ZEB_START_MONITOR, 0x27, METHOD_BUFFERED},
    {protocol::IOCTL_ZEB_STOP_MONITOR, 0x29, METHOD_BUFFERED},
    {protocol::IOCTL_ZEB_SET_MONITOR_BUF, 0x2B, METHOD_BUFFERED},
    {protocol::IOCTL_ZEB_SET_MAX_XFER_SIZE, 0x2C, METHOD_BUFFERED},
    {protocol::IOCTL_ZEB_GET_BUFFER_INFO, 0x2D, METHOD_BUFFERED},
    {protocol::IOCTL_ZEB_SET_APP_MONITOR, 0x2F, METHOD_BUFFERED},
    {protocol::IOCTL_ZEB_SET_APP_TRIGGER, 0x30, METHOD_BUFFERED},
    {protocol::IOCTL_ZEB_GET_MONITOR_LENGTH, 0x35, METHOD_BUFFERED},
    {protocol::IOCTL_ZEB_READ_MONITOR_DATA, 0x37, METHOD_OUT_DIRECT},
    {protocol::IOCTL_ZEB_DRIVER_READPOINT_HOSEI, 0x38, METHOD_BUFFERED},
    {protocol::IOCTL_ZEB_GET_DEVICE_ID, 0x3B, METHOD_BUFFERED},
    {protocol::IOCTL_ZEB_GET_DEVICE_TEXT, 0x3C, METHOD_BUFFERED},
    {protocol::IOCTL_ZEB_GET_USB_DEVICE_INFO, 0x3D, METHOD_BUFFERED},
    {protocol::IOCTL_ZEB_GET_DEVICE_PROPERTY, 0x3E, METHOD_BUFFERED},
};
// Each protocol code must equal the code composed from FILE_DEVICE_UNKNOWN, its function, its
// method and FILE_ANY_ACCESS; a mismatch stops the build.
static_assert(std::ranges::all_of(kControlCodes, [](const ControlCodeParts& c) {
    return c.code == CTL_CODE(FILE_DEVICE_UNKNOWN, c.function, c.method, FILE_ANY_ACCESS);
}));

// Returns the status so that a dispatch routine can complete and return in one statement.
NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information = 0) noexcept {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

NTSTATUS PassDown(const DEVICE_EXTENSION& ext, PIRP irp) noexcept {
    // Skipping reuses this stack location, so no completion routine runs here and the filter never
    // sees the result.
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(ext.lowerDevice, irp);
}

NTSTATUS PropagatePending(PDEVICE_OBJECT /*device*/, PIRP irp, PVOID /*context*/) noexcept {
    // When the lower driver returned pending, this level has to mark the IRP pending too; any
    // completion routine that lets a pending IRP pass must do so.
    if (irp->PendingReturned != 0) IoMarkIrpPending(irp);
    return STATUS_SUCCESS;
}

NTSTATUS PassDownWatched(const DEVICE_EXTENSION& ext, PIRP irp) noexcept {
    // Copying rather than skipping keeps a stack location for this level, which a completion
    // routine needs.
    IoCopyCurrentIrpStackLocationToNext(irp);
    // Runs on success, error and cancel alike.
    IoSetCompletionRoutine(irp, PropagatePending, nullptr, TRUE, TRUE, TRUE);
    return IoCallDriver(ext.lowerDevice, irp);
}

void ApplyEffects(DEVICE_EXTENSION& ext, const CaptureEffects& effects) noexcept {
    // The write-out is queued rather than done here because completions can run above passive
    // level.
    if (effects.queueLogWriteOut) QueueLogWriteOut(ext);
}

// Completion of every internal device control request passed down: records the
// completion of a URB, ends a run whose stop condition was reached, keeps the pending state.
NTSTATUS UrbCompletion(PDEVICE_OBJECT device, PIRP irp, PVOID context) noexcept {
    DEVICE_EXTENSION& ext = *ExtensionOf(device);
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    // The context CaptureAtSubmission returned; null for requests that were not URB submissions.
    auto* request = static_cast<RequestContext*>(context);
    // Only URB submissions carry a URB in Argument1, so only they are captured.
    if (stack->Parameters.DeviceIoControl.IoControlCode == urb::IOCTL_INTERNAL_USB_SUBMIT_URB) {
        CaptureEffects effects;
        CaptureAtCompletion(ext.monitor, Globals().pipes, stack->Parameters.Others.Argument1, request,
                            effects);
        ApplyEffects(ext, effects);
    }
    MonitorState& m = ext.monitor;
    // A run with its stop condition set is ended after each completion, URB or not.
    if (m.running.load(std::memory_order_relaxed) && m.stop.load(std::memory_order_relaxed)) {
        m.running.store(false, std::memory_order_relaxed);
    }
    if (irp->PendingReturned != 0) IoMarkIrpPending(irp);
    return STATUS_SUCCESS;
}

// `filter` is the filter's extension, reached through the control device, so queries and monitor
// requests act on the filter's state.
NTSTATUS ControlDeviceControl(DEVICE_EXTENSION& filter, PIRP irp) noexcept {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    ControlRequest r;
    r.code = stack->Parameters.DeviceIoControl.IoControlCode;
    r.inputLength = stack->Parameters.DeviceIoControl.InputBufferLength;
    r.outputLength = stack->Parameters.DeviceIoControl.OutputBufferLength;
    // With a direct method the system buffer holds only the input; the output arrives through the
    // MDL.
    const bool direct =
        METHOD_FROM_CTL_CODE(r.code) == METHOD_OUT_DIRECT || METHOD_FROM_CTL_CODE(r.code) == METHOD_IN_DIRECT;
    // A buffered request shares one buffer for both directions, sized to the larger, e.g. input 8
    // and output 64 give 64 bytes.
    const ULONG systemBytes = direct ? r.inputLength : std::max(r.inputLength, r.outputLength);
    if (irp->AssociatedIrp.SystemBuffer != nullptr) {
        r.systemBuffer = {static_cast<std::uint8_t*>(irp->AssociatedIrp.SystemBuffer), systemBytes};
    }
    if (direct && irp->MdlAddress != nullptr) {
        auto* out =
            static_cast<std::uint8_t*>(MmGetSystemAddressForMdlSafe(irp->MdlAddress, NormalPagePriority));
        if (out != nullptr)
            r.directOutput = {out, std::min(r.outputLength, MmGetMdlByteCount(irp->MdlAddress))};
    }
    // Stays not-implemented unless a handler sets it, as for a code neither one knows.
    ControlAnswer answer{kStatusNotImplemented, 0};
    // Device queries are tried first; monitor requests get any code they decline.
    if (!HandleDeviceQuery(filter, r, answer)) (void)HandleMonitorRequest(filter.monitor, r, answer);
    return Complete(irp, answer.status, answer.information);
}

}  // namespace

NTSTATUS DispatchCreate(PDEVICE_OBJECT device, PIRP irp) noexcept {
    DEVICE_EXTENSION& ext = *ExtensionOf(device);
    if (ext.kind == DeviceKind::Filter) return PassDown(ext, irp);
    DEVICE_EXTENSION& filter = *ext.filterExtension;
    // Counted on the filter's extension, and the event cleared, so that removal of the filter
    // waits for this handle.
    InterlockedIncrement(&filter.openHandles);
    KeClearEvent(&filter.handleEvent);
    return Complete(irp, STATUS_SUCCESS);
}

NTSTATUS DispatchClose(PDEVICE_OBJECT device, PIRP irp) noexcept {
    DEVICE_EXTENSION& ext = *ExtensionOf(device);
    if (ext.kind == DeviceKind::Filter) return PassDown(ext, irp);
    DEVICE_EXTENSION& filter = *ext.filterExtension;
    InterlockedDecrement(&filter.openHandles);
    // Signalled at every close, not only the last, so a waiter wakes each time a handle closes.
    KeSetEvent(&filter.handleEvent, IO_NO_INCREMENT, FALSE);
    return Complete(irp, STATUS_SUCCESS);
}

NTSTATUS DispatchDeviceControl(PDEVICE_OBJECT device, PIRP irp) noexcept {
    DEVICE_EXTENSION& ext = *ExtensionOf(device);
    // A filter passes device control down with a completion routine only to keep the pending state
    // right.
    if (ext.kind == DeviceKind::Filter) return PassDownWatched(ext, irp);
    return ControlDeviceControl(*ext.filterExtension, irp);
}

NTSTATUS DispatchInternalDeviceControl(PDEVICE_OBJECT device, PIRP irp) noexcept {
    DEVICE_EXTENSION& ext = *ExtensionOf(device);
    // Internal requests are only meaningful in the USB stack, so a control device refuses them.
    if (ext.kind == DeviceKind::Control) return Complete(irp, STATUS_NOT_SUPPORTED);
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    RequestContext* request = nullptr;
    if (stack->Parameters.DeviceIoControl.IoControlCode == urb::IOCTL_INTERNAL_USB_SUBMIT_URB) {
        CaptureEffects effects;
        request =
            CaptureAtSubmission(ext.monitor, Globals().pipes, stack->Parameters.Others.Argument1, effects);
        ApplyEffects(ext, effects);
    }
    IoCopyCurrentIrpStackLocationToNext(irp);
    // The completion routine is set for every internal request, so a stopped run ends even after
    // requests that are not URBs.
    IoSetCompletionRoutine(irp, UrbCompletion, request, TRUE, TRUE, TRUE);
    return IoCallDriver(ext.lowerDevice, irp);
}

NTSTATUS DispatchFlushOrShutdown(PDEVICE_OBJECT device, PIRP irp) noexcept {
    DEVICE_EXTENSION& ext = *ExtensionOf(device);
    if (ext.kind == DeviceKind::Filter) return PassDown(ext, irp);
    // A control device holds nothing to flush.
    return Complete(irp, STATUS_SUCCESS);
}

NTSTATUS DispatchPower(PDEVICE_OBJECT device, PIRP irp) noexcept {
    DEVICE_EXTENSION& ext = *ExtensionOf(device);
    if (ext.kind == DeviceKind::Control) {
        // Each power IRP must be released to the power manager before completion so that the next
        // one can be sent.
        PoStartNextPowerIrp(irp);
        return Complete(irp, STATUS_NOT_IMPLEMENTED);
    }
    PoStartNextPowerIrp(irp);
    IoCopyCurrentIrpStackLocationToNext(irp);
    IoSetCompletionRoutine(irp, PropagatePending, nullptr, TRUE, TRUE, TRUE);
    // Power IRPs go down through PoCallDriver, not IoCallDriver.
    return PoCallDriver(ext.lowerDevice, irp);
}

// Receives every major function without its own routine: filters pass them down, control devices
// refuse them.
NTSTATUS DispatchOther(PDEVICE_OBJECT device, PIRP irp) noexcept {
    DEVICE_EXTENSION& ext = *ExtensionOf(device);
    if (ext.kind == DeviceKind::Filter) return PassDown(ext, irp);
    return Complete(irp, STATUS_NOT_IMPLEMENTED);
}

}  // namespace tenrec::driver
