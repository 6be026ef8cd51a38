/*
 * Sets up the driver once at load: a paged copy of the registry path, the driver-wide values read
 * through that copy, an empty pipe table and the dispatch table, while unload frees the path copy.
 * Globals are a single function-local static built at the first call to Globals.
 */
#include "driver/driver_entry.h"

#include <cstring>

#include "driver/driver_globals.h"
#include "driver/registry_parameters.h"
#include "platform/kernel/ntstatus.h"
#include "platform/kernel/pool.h"

namespace tenrec::driver {

using namespace tenrec::kernel;

namespace {

// Allocation and free use this same tag, so they must stay in step.
constexpr ULONG kRegistryPathTag = PoolTag("Filt");

void CopyRegistryPath(PUNICODE_STRING source, UNICODE_STRING& copy) noexcept {
    copy = {};
    // Without a source path the copy stays empty with a null buffer.
    if (source == nullptr || source->Buffer == nullptr) return;
    // Its length plus a NUL, so that the copy can be passed where a PCWSTR is expected.
    const auto bytes = static_cast<USHORT>(source->Length + sizeof(WCHAR));
    auto* buffer = static_cast<PWSTR>(ExAllocatePoolWithTag(PagedPool, bytes, kRegistryPathTag));
    if (buffer == nullptr) return;
    std::memcpy(buffer, source->Buffer, source->Length);
    // Length / 2 is the slot just past the last character, e.g. index 50 for 100 bytes.
    buffer[source->Length / sizeof(WCHAR)] = 0;
    copy.Buffer = buffer;
    // Length leaves the NUL out and MaximumLength counts it, as UNICODE_STRING expects.
    copy.Length = source->Length;
    copy.MaximumLength = bytes;
}

}  // namespace

DriverGlobals& Globals() noexcept {
    static DriverGlobals globals;
    return globals;
}

NTSTATUS DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath) noexcept {
    DriverGlobals& g = Globals();
    CopyRegistryPath(registryPath, g.registryPath);
    const DriverParameters parameters = ReadDriverParameters(g.registryPath.Buffer);
    g.driverStartRun = parameters.driverStartRun;
    g.defaultMonitorSize = parameters.defaultMonitorSize;
    // Cleared before AddDevice can attach any filter that would fill it.
    g.pipes.Clear();

    // Every entry first points at DispatchOther; the ones below then replace their own.
    for (auto& entry : driverObject->MajorFunction) entry = DispatchOther;
    driverObject->MajorFunction[IRP_MJ_CREATE] = DispatchCreate;
    driverObject->MajorFunction[IRP_MJ_CLOSE] = DispatchClose;
    driverObject->MajorFunction[IRP_MJ_DEVICE_CONTROL] = DispatchDeviceControl;
    driverObject->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = DispatchInternalDeviceControl;
    driverObject->MajorFunction[IRP_MJ_FLUSH_BUFFERS] = DispatchFlushOrShutdown;
    driverObject->MajorFunction[IRP_MJ_SHUTDOWN] = DispatchFlushOrShutdown;
    driverObject->MajorFunction[IRP_MJ_POWER] = DispatchPower;
    driverObject->MajorFunction[IRP_MJ_PNP] = DispatchPnp;
    driverObject->DriverExtension->AddDevice = AddDevice;
    driverObject->DriverUnload = DriverUnload;
    return STATUS_SUCCESS;
}

void DriverUnload(PDRIVER_OBJECT /*driverObject*/) noexcept {
    DriverGlobals& g = Globals();
    // Reset afterwards so that the globals no longer point at freed pool.
    if (g.registryPath.Buffer != nullptr) ExFreePoolWithTag(g.registryPath.Buffer, kRegistryPathTag);
    g.registryPath = {};
}

}  // namespace tenrec::driver
