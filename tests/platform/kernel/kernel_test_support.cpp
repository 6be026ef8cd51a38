/*
 * Builds the test driver whose every major function goes through DispatchToTest, which reads the
 * TestDevice pointer in the device's extension and calls its dispatch. CreateTestDevice stores
 * that pointer, so it must run before any IRP reaches the device, and the TestDevice must outlive
 * the device. Attach records the lower device for forwarding, and Complete finishes a dispatch.
 * TempDirectory gives each instance a folder of its own.
 */
#include "tests/platform/kernel/kernel_test_support.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

namespace tenrec::kernel::testing {
namespace {

NTSTATUS DispatchToTest(PDEVICE_OBJECT deviceObject, PIRP irp) {
    // The extension holds only a TestDevice pointer, written by CreateTestDevice.
    TestDevice* device = *static_cast<TestDevice**>(deviceObject->DeviceExtension);
    return device->dispatch(deviceObject, irp);
}

NTSTATUS TestDriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING /*registryPath*/) {
    for (PDRIVER_DISPATCH& dispatch : driver->MajorFunction) {
        dispatch = DispatchToTest;
    }
    return STATUS_SUCCESS;
}

}  // namespace

PDRIVER_OBJECT LoadTestDriver(std::u16string_view name) {
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    // The status out-parameter is discarded; callers detect failure by a null driver.
    return LoadDriver(name, TestDriverEntry, status);
}

NTSTATUS CreateTestDevice(PDRIVER_OBJECT driver, TestDevice& device, std::u16string_view name) {
    // Copied into an owned string because RtlInitUnicodeString needs a terminated string, and a
    // string_view need not be terminated.
    std::u16string nameText(name);
    UNICODE_STRING nameString{};
    RtlInitUnicodeString(&nameString, nameText.c_str());
    // An empty name creates an unnamed device.
    const NTSTATUS status = IoCreateDevice(driver, sizeof(TestDevice*), name.empty() ? nullptr : &nameString,
                                           FILE_DEVICE_UNKNOWN, 0, FALSE, &device.self);
    if (NT_SUCCESS(status)) {
        *static_cast<TestDevice**>(device.self->DeviceExtension) = &device;
        // Cleared so that other devices can attach to this one.
        device.self->Flags &= ~DO_DEVICE_INITIALIZING;
    }
    return status;
}

void Attach(TestDevice& upper, TestDevice& lower) {
    upper.lower = IoAttachDeviceToDeviceStack(upper.self, lower.self);
}

NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    // Returns the saved argument rather than reading the IRP, which may already be freed after
    // IoCompleteRequest.
    return status;
}

TempDirectory::TempDirectory() {
    static std::atomic<int> counter{0};
    m_path = std::filesystem::temp_directory_path() /
             ("tenrec-kernel-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)));
    std::filesystem::create_directories(m_path);
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all);
}

TempDirectory::~TempDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

}  // namespace tenrec::kernel::testing
