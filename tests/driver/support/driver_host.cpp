#include "driver_host.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <string>

#ifndef TENREC_DRIVER_FROM_MODULE
#include "driver/driver_entry.h"
#endif
#include "platform/kernel/drive_paths.h"
#include "platform/kernel/driver_loader.h"
#include "protocol/registry_values.h"

namespace tenrec::driver::test {

using namespace tenrec::kernel;

namespace {

std::string ServiceKey() {
    return std::string(protocol::kServicesKey) + "\\" + std::string(protocol::kDriverServiceName);
}

// The process id plus a process-wide counter keep directories apart, both across test processes
// run in parallel and across hosts in one process.
std::filesystem::path FreshDirectory() {
    static std::atomic<int> counter{0};
    auto dir = std::filesystem::temp_directory_path() /
               ("tenrec-driver-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace

DriverHost::DriverHost()
    : m_root(FreshDirectory()), m_devices(m_root / "devices"), m_registryRoot(m_root / "registry") {
    std::filesystem::create_directories(m_devices);
    SetDeviceDirectory(m_devices);
    SetRegistryRoot(m_registryRoot);
    SetDriveRoot(m_root / "drives");
}

// A non-success status from UnloadDriver is recorded as a device left over. The error_code form of
// remove_all keeps the destructor from throwing.
DriverHost::~DriverHost() {
    WaitForWorkItems();
    if (m_driver != nullptr) {
        EXPECT_EQ(UnloadDriver(m_driver), STATUS_SUCCESS) << "a device of the driver is left";
    }
    ResetRegistryRoot();
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
}

// ASSERT_EQ in a void helper ends only this helper on failure; the test goes on with the failure
// recorded.
void DriverHost::SetDword(std::string_view name, std::uint32_t value) {
    registry::Registry r(m_registryRoot);
    ASSERT_EQ(r.Set(registry::Hive::LocalMachine, ServiceKey(), name, registry::Value::Dword(value)),
              registry::Status::Success);
}

void DriverHost::SetString(std::string_view name, std::u16string_view value) {
    registry::Registry r(m_registryRoot);
    ASSERT_EQ(r.Set(registry::Hive::LocalMachine, ServiceKey(), name, registry::Value::String(value)),
              registry::Status::Success);
}

void DriverHost::SetBinary(std::string_view name, std::vector<std::uint8_t> bytes) {
    registry::Registry r(m_registryRoot);
    ASSERT_EQ(
        r.Set(registry::Hive::LocalMachine, ServiceKey(), name, registry::Value::Binary(std::move(bytes))),
        registry::Status::Success);
}

// Module builds must pass the module's DriverEntry; other builds fall back to the linked-in one.
void DriverHost::Load(PDRIVER_INITIALIZE entry) {
    NTSTATUS status = STATUS_UNSUCCESSFUL;
#ifdef TENREC_DRIVER_FROM_MODULE
    ASSERT_NE(entry, nullptr) << "the module's DriverEntry";
#else
    if (entry == nullptr) entry = tenrec::driver::DriverEntry;
#endif
    m_driver = LoadDriver(u"TapUsbFilter", entry, status);
    ASSERT_EQ(status, STATUS_SUCCESS);
    ASSERT_NE(m_driver, nullptr);
}

// TRUE builds an internal control IRP, and Argument1 carries the URB. The I/O manager writes the
// members m_done and m_status at completion, so the request must outlive it.
UrbRequest::UrbRequest(PDEVICE_OBJECT top, void* urb) {
    KeInitializeEvent(&m_done, NotificationEvent, FALSE);
    PIRP irp = IoBuildDeviceIoControlRequest(IOCTL_INTERNAL_USB_SUBMIT_URB, top, nullptr, 0, nullptr, 0, TRUE,
                                             &m_done, &m_status);
    EXPECT_NE(irp, nullptr);
    IoGetNextIrpStackLocation(irp)->Parameters.Others.Argument1 = urb;
    m_sent = IoCallDriver(top, irp);
}

NTSTATUS UrbRequest::Wait() {
    KeWaitForSingleObject(&m_done, Executive, KernelMode, FALSE, nullptr);
    return m_status.Status;
}

// A failed AddDevice marks the stack removed, so the destructor sends no remove and m_filter stays
// null. Otherwise the filter is the device attached directly above the PDO, and the start status
// must equal the fake device's startStatus.
FilterStack::FilterStack(DriverHost& host, FakeUsbDevice& device) : m_device(device) {
    PDRIVER_OBJECT driver = host.Driver();
    m_addStatus = driver->DriverExtension->AddDevice(driver, device.Pdo());
    if (!NT_SUCCESS(m_addStatus)) {
        m_removed = true;
        return;
    }
    m_filter = device.Pdo()->AttachedDevice;
    const IO_STATUS_BLOCK started = Pnp(IRP_MN_START_DEVICE);
    EXPECT_EQ(started.Status, device.startStatus);
}

FilterStack::~FilterStack() {
    if (!m_removed) Remove();
}

NTSTATUS FilterStack::Submit(void* urb) {
    UrbRequest request(m_filter, urb);
    return request.Wait();
}

// Input is copied because the IRP builder takes a mutable pointer. Empty buffers go as null, and
// FALSE makes this a non-internal control request.
ControlReply FilterStack::Control(std::uint32_t code, std::span<const std::uint8_t> input,
                                  std::uint32_t outputLength) {
    ControlReply reply;
    reply.output.assign(outputLength, 0xCD);  // what the caller's buffer held before
    std::vector<std::uint8_t> in(input.begin(), input.end());
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK status{};
    PIRP irp = IoBuildDeviceIoControlRequest(
        code, Control(), in.empty() ? nullptr : in.data(), static_cast<ULONG>(in.size()),
        reply.output.empty() ? nullptr : reply.output.data(), outputLength, FALSE, &done, &status);
    EXPECT_NE(irp, nullptr);
    if (IoCallDriver(Control(), irp) == STATUS_PENDING) {
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    }
    reply.status = status.Status;
    reply.information = status.Information;
    return reply;
}

IO_STATUS_BLOCK FilterStack::Pnp(UCHAR minor) {
    return SendIrpToStack(
        m_device.Pdo(),
        [minor](PIRP, PIO_STACK_LOCATION stack) {
            stack->MajorFunction = IRP_MJ_PNP;
            stack->MinorFunction = minor;
        },
        STATUS_NOT_SUPPORTED);
}

// The IRP is sized to the target's StackSize and flagged as owned by the I/O manager, so
// completion fills UserIosb and sets UserEvent, both on this frame. FileObject is the stack's own
// m_file, so a create and its close reach the driver with one file object.
IO_STATUS_BLOCK FilterStack::SendMajor(PDEVICE_OBJECT device, UCHAR major) {
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK result{};
    PIRP irp = IoAllocateIrp(device->StackSize, FALSE);
    irp->AllocationFlags |= IRP_OWNED_BY_IO_MANAGER;
    irp->UserEvent = &done;
    irp->UserIosb = &result;
    PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
    stack->MajorFunction = major;
    stack->FileObject = &m_file;
    if (IoCallDriver(device, irp) == STATUS_PENDING)
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    return result;
}

NTSTATUS FilterStack::OpenHandle() { return SendMajor(Control(), IRP_MJ_CREATE).Status; }
NTSTATUS FilterStack::CloseHandle() { return SendMajor(Control(), IRP_MJ_CLOSE).Status; }

// m_removed is set first, so the destructor sends no second remove.
IO_STATUS_BLOCK FilterStack::Remove() {
    m_removed = true;
    return Pnp(IRP_MN_REMOVE_DEVICE);
}

}  // namespace tenrec::driver::test
