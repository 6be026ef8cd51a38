/*
 * Implements a test bus driver whose PDOs each stand for one FakeUsbDevice. Each PDO's device
 * extension holds a pointer back to its FakeUsbDevice. The dispatch routines count every request
 * by major function. They forward internal device-control URB submissions to HandleUrb and Plug
 * and Play requests to HandlePnp. HandleUrb asks the test's script how to complete each URB: at
 * once, at DISPATCH_LEVEL, queued for CompletePending, or handed to a worker thread. One mutex
 * guards the script, both queues and the worker flags. The destructor stops the worker, completes
 * what the test left pending, and only then deletes the PDO.
 */
#include "fake_usb_bus.h"

#include <cstring>

namespace tenrec::driver::test {

using namespace tenrec::kernel;

namespace {

// Pool tag for every string PoolString allocates for PnP answers.
constexpr ULONG kBusTag = PoolTag("FBus");

// The extension is exactly one FakeUsbDevice pointer, so the constructor must store it before the
// PDO can receive any request.
FakeUsbDevice* DeviceOf(PDEVICE_OBJECT pdo) { return *static_cast<FakeUsbDevice**>(pdo->DeviceExtension); }

// Sets both IoStatus fields and returns the same status, so each dispatch path can end with a
// single return; Information defaults to 0.
NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information = 0) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

// Every internal device control is counted, but only URB submissions reach the script; any other
// control code succeeds with Information 0.
NTSTATUS BusInternalDeviceControl(PDEVICE_OBJECT pdo, PIRP irp) {
    FakeUsbDevice* device = DeviceOf(pdo);
    ++device->received[IRP_MJ_INTERNAL_DEVICE_CONTROL];
    if (IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.IoControlCode !=
        IOCTL_INTERNAL_USB_SUBMIT_URB) {
        return Complete(irp, STATUS_SUCCESS);
    }
    return device->HandleUrb(irp);
}

NTSTATUS BusPnp(PDEVICE_OBJECT pdo, PIRP irp) {
    FakeUsbDevice* device = DeviceOf(pdo);
    ++device->received[IRP_MJ_PNP];
    return device->HandlePnp(irp);
}

// Any other major function is counted under its own code and succeeds without further work.
NTSTATUS BusOther(PDEVICE_OBJECT pdo, PIRP irp) {
    ++DeviceOf(pdo)->received[IoGetCurrentIrpStackLocation(irp)->MajorFunction];
    return Complete(irp, STATUS_SUCCESS);
}

// Every slot is filled with BusOther first so no major function is left without a routine; then
// the two the fake handles are overridden.
NTSTATUS BusEntry(PDRIVER_OBJECT driver, PUNICODE_STRING /*registryPath*/) {
    for (auto& entry : driver->MajorFunction) entry = BusOther;
    driver->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = BusInternalDeviceControl;
    driver->MajorFunction[IRP_MJ_PNP] = BusPnp;
    return STATUS_SUCCESS;
}

// The function-local static loads the bus driver once, on the first FakeUsbDevice, and every later
// device's PDO is created on that same driver object.
PDRIVER_OBJECT BusDriver() {
    static PDRIVER_OBJECT driver = [] {
        NTSTATUS status = STATUS_SUCCESS;
        return LoadDriver(u"FakeUsbBus", BusEntry, status);
    }();
    return driver;
}

}  // namespace

// The worker thread is started last, after the PDO is fully set up and its extension points back
// here.
FakeUsbDevice::FakeUsbDevice() {
    (void)IoCreateDevice(BusDriver(), sizeof(FakeUsbDevice*), nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &m_pdo);
    *static_cast<FakeUsbDevice**>(m_pdo->DeviceExtension) = this;
    m_pdo->Flags |= DO_BUS_ENUMERATED_DEVICE;
    // Clearing DO_DEVICE_INITIALIZING is what lets the PDO accept requests once created.
    m_pdo->Flags &= ~DO_DEVICE_INITIALIZING;
    SetDevicePropertyString(m_pdo, DevicePropertyDeviceDescription, u"Fake USB Mass Storage Device");
    SetDevicePropertyString(m_pdo, DevicePropertyManufacturer, u"Fake Maker");
    m_worker = std::thread([this] { WorkerLoop(); });
}

// The order matters: m_stopping is set under the lock so the worker's wait predicate sees it. join
// returns only after the worker has emptied m_forWorker. Test-pended IRPs are then completed, and
// the PDO is deleted only when nothing is outstanding.
FakeUsbDevice::~FakeUsbDevice() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_workerWake.notify_all();
    m_worker.join();
    // Loops until CompletePending reports an empty queue, completing every pended URB with
    // STATUS_SUCCESS in arrival order.
    while (CompletePending()) {
    }
    IoDeleteDevice(m_pdo);
}

void FakeUsbDevice::SetUrbScript(UrbScript script) {
    std::lock_guard lock(m_mutex);
    m_script = std::move(script);
}

// The script is copied under the lock and called outside it, so a script may itself call
// SetUrbScript or PendingCount without deadlocking on the non-recursive mutex.
NTSTATUS FakeUsbDevice::HandleUrb(PIRP irp) {
    auto* urb = static_cast<URB*>(IoGetCurrentIrpStackLocation(irp)->Parameters.Others.Argument1);
    UrbScript script;
    {
        std::lock_guard lock(m_mutex);
        script = m_script;
    }
    // Without a script every URB is completed at once.
    const UrbCompletion how = script ? script(*urb) : UrbCompletion::Now;
    switch (how) {
        case UrbCompletion::Now:
            // The URB header status, possibly set by the script, decides the IRP status. For
            // example, zero gives STATUS_SUCCESS, while a script that writes 0xC0000004 gets
            // STATUS_UNSUCCESSFUL.
            return Complete(irp, urb->UrbHeader.Status == 0 ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL);
        // Completes with STATUS_SUCCESS whatever the URB status is, at DISPATCH_LEVEL so
        // completion routines run as they would from a DPC; the caller's IRQL is restored
        // afterwards.
        case UrbCompletion::AtDispatch: {
            KIRQL old = PASSIVE_LEVEL;
            KeRaiseIrql(DISPATCH_LEVEL, &old);
            const NTSTATUS status = Complete(irp, STATUS_SUCCESS);
            KeLowerIrql(old);
            return status;
        }
        // The IRP is marked pending before it is queued, so STATUS_PENDING is a valid return even
        // if the test completes it immediately from another thread.
        case UrbCompletion::Pending: {
            IoMarkIrpPending(irp);
            std::lock_guard lock(m_mutex);
            m_pending.push_back(irp);
            return STATUS_PENDING;
        }
        // The worker is notified after the lock is released, so it can take the IRP without
        // waiting on this thread.
        case UrbCompletion::OtherThread: {
            IoMarkIrpPending(irp);
            {
                std::lock_guard lock(m_mutex);
                m_forWorker.push_back(irp);
            }
            m_workerWake.notify_one();
            return STATUS_PENDING;
        }
    }
    return STATUS_PENDING;
}

// The IRP is popped under the lock but completed outside it, so completion routines can call back
// into this object.
bool FakeUsbDevice::CompletePending() {
    PIRP irp = nullptr;
    {
        std::lock_guard lock(m_mutex);
        if (m_pending.empty()) return false;
        irp = m_pending.front();
        m_pending.pop_front();
    }
    Complete(irp, STATUS_SUCCESS);
    return true;
}

std::size_t FakeUsbDevice::PendingCount() {
    std::lock_guard lock(m_mutex);
    return m_pending.size();
}

// The lock is held except while an IRP is completed. The loop returns only when the queue is
// empty, so a stop request still drains every queued IRP first. m_workerBusy stays true across the
// unlocked completion, so DrainWorker cannot return while an IRP is mid-completion and the queue
// already looks empty.
void FakeUsbDevice::WorkerLoop() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_workerWake.wait(lock, [this] { return m_stopping || !m_forWorker.empty(); });
        if (m_forWorker.empty()) return;
        PIRP irp = m_forWorker.front();
        m_forWorker.pop_front();
        m_workerBusy = true;
        lock.unlock();
        Complete(irp, STATUS_SUCCESS);
        lock.lock();
        m_workerBusy = false;
        // Idle waiters are woken only once the queue has run dry, not after each IRP.
        if (m_forWorker.empty()) m_workerIdle.notify_all();
    }
}

// Returns at once if nothing was ever handed to the worker.
void FakeUsbDevice::DrainWorker() {
    std::unique_lock lock(m_mutex);
    m_workerIdle.wait(lock, [this] { return m_forWorker.empty() && !m_workerBusy; });
}

// Allocates text.size()+1 WCHARs from paged pool; the PnP requester receives the buffer. For
// example, hardwareIds holds 53 chars ending in NUL, giving 54 WCHARs that end in two NULs.
// Returns null if the allocation fails.
PWSTR FakeUsbDevice::PoolString(const std::u16string& text) {
    // A list keeps its own NULs and gets the empty string that ends it; a string gets its NUL.
    const std::size_t chars = text.size() + 1;
    auto* buffer = static_cast<PWSTR>(ExAllocatePoolWithTag(PagedPool, chars * sizeof(WCHAR), kBusTag));
    if (buffer == nullptr) return nullptr;
    std::memcpy(buffer, text.data(), text.size() * sizeof(WCHAR));
    buffer[text.size()] = 0;
    return buffer;
}

NTSTATUS FakeUsbDevice::HandlePnp(PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    switch (stack->MinorFunction) {
        // Lets a test make the start fail by setting startStatus.
        case IRP_MN_START_DEVICE:
            return Complete(irp, startStatus);
        case IRP_MN_QUERY_ID: {
            const std::u16string* text = nullptr;
            switch (stack->Parameters.QueryId.IdType) {
                case BusQueryDeviceID:
                    text = &deviceId;
                    break;
                case BusQueryHardwareIDs:
                    text = &hardwareIds;
                    break;
                case BusQueryCompatibleIDs:
                    text = &compatibleIds;
                    break;
                case BusQueryInstanceID:
                    text = &instanceId;
                    break;
                default:
                    // ID types other than these four are passed on with the status and information
                    // they arrived with.
                    return Complete(irp, irp->IoStatus.Status, irp->IoStatus.Information);
            }
            PWSTR answer = PoolString(*text);
            // The string pointer travels in Information; on allocation failure the status is
            // STATUS_INSUFFICIENT_RESOURCES and Information is 0.
            return Complete(irp, answer != nullptr ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES,
                            reinterpret_cast<ULONG_PTR>(answer));
        }
        case IRP_MN_QUERY_DEVICE_TEXT: {
            // Recorded so a test can check which locale the caller asked for.
            lastTextLocale = stack->Parameters.QueryDeviceText.LocaleId;
            // Any text type other than a description is answered with location.
            const std::u16string& text =
                stack->Parameters.QueryDeviceText.DeviceTextType == DeviceTextDescription ? description
                                                                                          : location;
            // An empty string means the bus does not answer: the IRP keeps its incoming status, so
            // a test can clear description or location to simulate that.
            if (text.empty()) return Complete(irp, irp->IoStatus.Status, irp->IoStatus.Information);
            PWSTR answer = PoolString(text);
            return Complete(irp, STATUS_SUCCESS, reinterpret_cast<ULONG_PTR>(answer));
        }
        // The removal requests just succeed; the PDO is deleted only by the destructor.
        case IRP_MN_QUERY_REMOVE_DEVICE:
        case IRP_MN_CANCEL_REMOVE_DEVICE:
        case IRP_MN_SURPRISE_REMOVAL:
        case IRP_MN_REMOVE_DEVICE:
            return Complete(irp, STATUS_SUCCESS);
        default:
            // What a bus does with a request it does not handle: leaves its status as it came.
            return Complete(irp, irp->IoStatus.Status, irp->IoStatus.Information);
    }
}

}  // namespace tenrec::driver::test
