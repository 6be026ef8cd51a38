/*
 * Provides a function device object that attaches above a given PDO. Its PnP and other requests
 * are passed to the next lower device. On REMOVE it detaches and deletes itself after the lower
 * stack has handled the request. Every such object belongs to a single "UsbSimClass" driver
 * object, loaded once per process. URBs go down either through Submit, which builds a request and
 * waits on an event, or through AsyncUrb, which keeps one IRP and resends it with a completion
 * routine that keeps ownership of the IRP.
 */
#include "usbsim/function_device.h"

#include "platform/kernel/driver_loader.h"

namespace tenrec::usbsim {

using namespace tenrec::kernel;

namespace {

// The device extension holds only a back-pointer to the owning FunctionDevice, set in Create.
FunctionDevice* DeviceOf(PDEVICE_OBJECT fdo) { return *static_cast<FunctionDevice**>(fdo->DeviceExtension); }

NTSTATUS FunctionPnp(PDEVICE_OBJECT fdo, PIRP irp) { return DeviceOf(fdo)->DispatchPnp(irp); }
NTSTATUS FunctionPassDown(PDEVICE_OBJECT fdo, PIRP irp) { return DeviceOf(fdo)->DispatchPassDown(irp); }

NTSTATUS FunctionEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
    // Every major function passes down; only PnP is handled separately, for REMOVE.
    for (auto& entry : driver->MajorFunction) entry = FunctionPassDown;
    driver->MajorFunction[IRP_MJ_PNP] = FunctionPnp;
    return STATUS_SUCCESS;
}

PDRIVER_OBJECT FunctionDriver() {
    // The static is initialised once; later calls return the same pointer, null included.
    static PDRIVER_OBJECT driver = [] {
        NTSTATUS status = STATUS_SUCCESS;
        return LoadDriver(u"UsbSimClass", FunctionEntry, status);
    }();
    return driver;
}

}  // namespace

std::unique_ptr<FunctionDevice> FunctionDevice::Create(PDEVICE_OBJECT pdo, NTSTATUS& status) {
    PDRIVER_OBJECT driver = FunctionDriver();
    if (driver == nullptr) {
        status = STATUS_INSUFFICIENT_RESOURCES;
        return nullptr;
    }
    std::unique_ptr<FunctionDevice> device(new FunctionDevice());
    status =
        IoCreateDevice(driver, sizeof(FunctionDevice*), nullptr, FILE_DEVICE_USB, 0, FALSE, &device->m_fdo);
    if (!NT_SUCCESS(status)) return nullptr;
    *static_cast<FunctionDevice**>(device->m_fdo->DeviceExtension) = device.get();
    device->m_lower = IoAttachDeviceToDeviceStack(device->m_fdo, pdo);
    if (device->m_lower == nullptr) {
        IoDeleteDevice(device->m_fdo);
        device->m_fdo = nullptr;
        status = STATUS_NO_SUCH_DEVICE;
        return nullptr;
    }
    device->m_fdo->Flags |= DO_DIRECT_IO | DO_POWER_PAGABLE;
    // Clearing DO_DEVICE_INITIALIZING is the last step, after attachment and flags.
    device->m_fdo->Flags &= ~DO_DEVICE_INITIALIZING;
    return device;
}

FunctionDevice::~FunctionDevice() {
    // When DispatchPnp already handled REMOVE, the FDO is gone and must not be detached or deleted
    // again.
    if (m_fdo == nullptr || m_removed.load()) return;
    IoDetachDevice(m_lower);
    IoDeleteDevice(m_fdo);
}

NTSTATUS FunctionDevice::DispatchPassDown(PIRP irp) {
    // The lower driver reuses this stack location, since the FDO sets no completion routine.
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(m_lower, irp);
}

NTSTATUS FunctionDevice::DispatchPnp(PIRP irp) {
    const UCHAR minor = IoGetCurrentIrpStackLocation(irp)->MinorFunction;
    IoSkipCurrentIrpStackLocation(irp);
    const NTSTATUS status = IoCallDriver(m_lower, irp);
    // Detach and delete happen only after the lower stack has processed REMOVE.
    if (minor == IRP_MN_REMOVE_DEVICE) {
        IoDetachDevice(m_lower);
        IoDeleteDevice(m_fdo);
        m_removed.store(true);
    }
    return status;
}

NTSTATUS FunctionDevice::Submit(URB& urb) {
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK result{};
    PIRP irp = IoBuildDeviceIoControlRequest(IOCTL_INTERNAL_USB_SUBMIT_URB, m_lower, nullptr, 0, nullptr, 0,
                                             TRUE, &done, &result);
    if (irp == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    IoGetNextIrpStackLocation(irp)->Parameters.Others.Argument1 = &urb;
    // The event is set by the I/O manager at completion, so waiting is needed only when the call
    // is pending; `result` holds the final status either way.
    if (IoCallDriver(m_lower, irp) == STATUS_PENDING) {
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    }
    return result.Status;
}

AsyncUrb::AsyncUrb(FunctionDevice& device, Callback callback, void* context)
    : m_device(device),
      m_irp(IoAllocateIrp(device.Lower()->StackSize, FALSE)),
      m_callback(callback),
      m_context(context) {}

AsyncUrb::~AsyncUrb() {
    if (m_irp != nullptr) IoFreeIrp(m_irp);
}

void AsyncUrb::Send(URB& urb) {
    // Resets the completed IRP so it can carry the next URB.
    IoReuseIrp(m_irp, STATUS_NOT_SUPPORTED);
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(m_irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
    next->Parameters.Others.Argument1 = &urb;
    // The routine runs on success, error and cancel alike.
    IoSetCompletionRoutine(m_irp, OnComplete, this, TRUE, TRUE, TRUE);
    (void)IoCallDriver(m_device.Lower(), m_irp);
}

NTSTATUS AsyncUrb::OnComplete(PDEVICE_OBJECT, PIRP irp, PVOID context) {
    auto* self = static_cast<AsyncUrb*>(context);
    self->m_callback(self->m_context, *self, irp->IoStatus.Status);
    // Stops the I/O manager from finishing the IRP, so it stays owned by this object for reuse and
    // is freed only in the destructor.
    return STATUS_MORE_PROCESSING_REQUIRED;
}

}  // namespace tenrec::usbsim
