/*
 * Builds, once per process, a driver object whose dispatch table sends internal device control and
 * PnP requests to the VirtualPort that owns each PDO. Power requests are completed with success,
 * and every other request is completed with the status the IRP already carries. PoolString copies
 * UTF-16 text into tagged paged pool and adds a terminating zero.
 */
#include "usbsim/bus_driver.h"

#include <cstring>

#include "platform/kernel/driver_loader.h"
#include "usbsim/pool_strings.h"
#include "usbsim/virtual_port.h"

namespace tenrec::usbsim {

using namespace tenrec::kernel;

namespace {

constexpr ULONG kBusTag = PoolTag("USim");

// Relies on the PDO's device extension beginning with a VirtualPort pointer, which must be in
// place before the first request is dispatched.
VirtualPort* PortOf(PDEVICE_OBJECT pdo) { return *static_cast<VirtualPort**>(pdo->DeviceExtension); }

NTSTATUS BusInternalControl(PDEVICE_OBJECT pdo, PIRP irp) {
    return PortOf(pdo)->DispatchInternalControl(irp);
}

NTSTATUS BusPnp(PDEVICE_OBJECT pdo, PIRP irp) { return PortOf(pdo)->DispatchPnp(irp); }

// Power requests never reach the port; each is completed at once as a success.
NTSTATUS BusPower(PDEVICE_OBJECT, PIRP irp) {
    irp->IoStatus.Status = STATUS_SUCCESS;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_SUCCESS;
}

NTSTATUS BusOther(PDEVICE_OBJECT, PIRP irp) {
    // Create, close and the like reach a PDO only when no function driver took them.
    const NTSTATUS status = irp->IoStatus.Status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

NTSTATUS BusEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
    // Every slot is first given BusOther so that no major function is left without a handler. The
    // three assignments below then override their own slots.
    for (auto& entry : driver->MajorFunction) entry = BusOther;
    driver->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = BusInternalControl;
    driver->MajorFunction[IRP_MJ_PNP] = BusPnp;
    driver->MajorFunction[IRP_MJ_POWER] = BusPower;
    return STATUS_SUCCESS;
}

}  // namespace

PWSTR PoolString(std::u16string_view text) noexcept {
    // One extra character holds the terminator: "usb" (3 chars) allocates 4 WCHARs, 8 bytes.
    const std::size_t chars = text.size() + 1;
    auto* buffer = static_cast<PWSTR>(ExAllocatePoolWithTag(PagedPool, chars * sizeof(WCHAR), kBusTag));
    if (buffer == nullptr) return nullptr;
    // Empty text skips the copy, since data() may be null, and the buffer is just the terminator.
    if (!text.empty()) std::memcpy(buffer, text.data(), text.size() * sizeof(WCHAR));
    buffer[text.size()] = 0;
    return buffer;
}

PDRIVER_OBJECT BusDriver() {
    // A function-local static runs the load once, even across threads. The load status is dropped,
    // and a failed load is not retried.
    static PDRIVER_OBJECT driver = [] {
        NTSTATUS status = STATUS_SUCCESS;
        return LoadDriver(u"usbhub", BusEntry, status);
    }();
    return driver;
}

}  // namespace tenrec::usbsim
