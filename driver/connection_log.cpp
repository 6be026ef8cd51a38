/*
 * Runs the capture that starts together with the driver and writes it to a file, under the
 * driverStartRun registry flags. StartConnectionLogging sets the mode, log path and optional
 * trigger and begins a run. QueueLogWriteOut later hands WriteLogFile to a system work item, one
 * at a time, with workItemIdle cleared while it is outstanding. ReleaseLogWorkItem waits on that
 * event before freeing the item. WriteLogFile writes a fixed-size header and then the stored
 * bytes, oldest first. On failure it sets bootLog, leaving the capture in the buffer.
 */
#include "driver/connection_log.h"

#include <cstring>
#include <string>

#include "driver/clock.h"
#include "driver/driver_globals.h"
#include "driver/log_file_format.h"
#include "driver/pool.h"
#include "driver/registry_parameters.h"
#include "platform/kernel/debug_print.h"
#include "platform/kernel/file_io.h"
#include "platform/kernel/interlocked.h"
#include "platform/kernel/ntstatus.h"
#include "platform/kernel/os_version.h"
#include "platform/kernel/unicode_string.h"
#include "protocol/registry_values.h"

namespace tenrec::driver {

using namespace tenrec::kernel;

namespace {

// Runs on a system worker thread at passive level. It signals workItemIdle but leaves workItem
// set, so later write-out requests are dropped until ReleaseLogWorkItem clears it.
void LogWriteOutWorker(PDEVICE_OBJECT /*device*/, PVOID context) noexcept {
    auto* ext = static_cast<DEVICE_EXTENSION*>(context);
    WriteLogFile(*ext);
    KeSetEvent(&ext->workItemIdle, IO_NO_INCREMENT, FALSE);
}

std::u16string_view TextOf(const UNICODE_STRING& s) noexcept {
    // An unset string gives an empty view instead of being read through a null buffer.
    if (s.Buffer == nullptr) return {};
    return ViewOf(s);
}

LogFileHeaderFields HeaderFields(const DEVICE_EXTENSION& ext, const protocol::SystemTime& now,
                                 const RTL_OSVERSIONINFOW& os) noexcept {
    const MonitorState& m = ext.monitor;
    LogFileHeaderFields f;
    f.storedBytes = m.buffer.Stored();
    f.idVendor = m.identity.idVendor.load(std::memory_order_relaxed);
    f.idProduct = m.identity.idProduct.load(std::memory_order_relaxed);
    f.interfaceClass = m.identity.interfaceClass.load(std::memory_order_relaxed);
    f.interfaceSubClass = m.identity.interfaceSubClass.load(std::memory_order_relaxed);
    f.interfaceProtocol = m.identity.interfaceProtocol.load(std::memory_order_relaxed);
    // The start time is kept as system time and converted to local here, to match endTime, which
    // the caller already made local.
    f.startTime = ToLocalSystemTime(m.startSystemTime.load(std::memory_order_relaxed));
    f.endTime = now;
    f.osMajor = os.dwMajorVersion;
    f.osMinor = os.dwMinorVersion;
    f.osBuild = os.dwBuildNumber;
    f.osPlatform = os.dwPlatformId;
    f.servicePack = std::u16string_view(os.szCSDVersion);
    f.defaultMonitorSize = Globals().defaultMonitorSize;
    f.logMaxXferSize = m.logMaxXferSize.load(std::memory_order_relaxed);
    f.description = TextOf(ext.description);
    f.location = TextOf(ext.location);
    return f;
}

// Only the call's status is returned. The file is opened for synchronous I/O, so the write has
// finished when this returns.
NTSTATUS WriteAll(HANDLE file, const void* data, std::size_t n) noexcept {
    IO_STATUS_BLOCK io{};
    return ZwWriteFile(file, nullptr, nullptr, nullptr, &io, const_cast<void*>(data), static_cast<ULONG>(n),
                       nullptr, nullptr);
}

// The file could not be written: nothing is lost, the data stays in the buffer and the
// logging is shown as active, so the application can still end it and read the capture out.
void KeepLogging(MonitorState& m, const char* what, NTSTATUS status) noexcept {
    DbgPrint("[TapUsbFilter] %s (0x%08X); the capture stays in the driver\n", what,
             static_cast<unsigned>(status));
    m.bootLog.store(true, std::memory_order_relaxed);
}

}  // namespace

void StartConnectionLogging(DEVICE_EXTENSION& ext) noexcept {
    MonitorState& m = ext.monitor;
    // Without an allocated buffer no logging starts.
    if (m.buffer.Capacity() == 0) return;
    const DriverGlobals& g = Globals();
    const bool ring = (g.driverStartRun & protocol::DRIVER_START_RUN_RING) != 0;
    // Stop-on-overrun is off, so a ring keeps overwriting with the newest bytes.
    m.buffer.SetMode(ring, false);
    ReadLogPath(g.registryPath.Buffer, ext.logPath);
    protocol::TriggerBlock trigger{};
    // The trigger is changed only when the registry holds a setting.
    if (ReadTriggerSetting(g.registryPath.Buffer, trigger)) m.SetTrigger(trigger);
    m.TakeStartTime();
    m.BeginRun();
    m.bootLogWritesFile.store((g.driverStartRun & protocol::DRIVER_START_RUN_WRITE_FILE) != 0,
                              std::memory_order_relaxed);
    m.bootLog.store(true, std::memory_order_relaxed);
    m.ringMode.store(ring, std::memory_order_relaxed);
    // Stored last, after the mode, trigger, start time and run are in place.
    m.running.store(true, std::memory_order_relaxed);
}

void QueueLogWriteOut(DEVICE_EXTENSION& ext) noexcept {
    PIO_WORKITEM item = IoAllocateWorkItem(ext.self);
    if (item == nullptr) {
        DbgPrint("[TapUsbFilter] no work item: the connection log file is not written\n");
        return;
    }
    // One write-out per logging: a second request while one is queued is dropped.
    if (InterlockedCompareExchangePointer(reinterpret_cast<PVOID*>(&ext.workItem), item, nullptr) !=
        nullptr) {
        IoFreeWorkItem(item);
        return;
    }
    // Cleared before queuing, so a ReleaseLogWorkItem that comes now waits for the worker to
    // finish.
    KeClearEvent(&ext.workItemIdle);
    IoQueueWorkItem(item, LogWriteOutWorker, DelayedWorkQueue, &ext);
}

void ReleaseLogWorkItem(DEVICE_EXTENSION& ext) noexcept {
    // Blocks, at passive level, until no write-out is running, so the item is never freed under
    // the worker.
    KeWaitForSingleObject(&ext.workItemIdle, Executive, KernelMode, FALSE, nullptr);
    if (ext.workItem != nullptr) IoFreeWorkItem(ext.workItem);
    ext.workItem = nullptr;
}

void WriteLogFile(DEVICE_EXTENSION& ext) noexcept {
    const DriverGlobals& g = Globals();
    // Without the WRITE_FILE flag nothing is written and bootLog is left as it is.
    if ((g.driverStartRun & protocol::DRIVER_START_RUN_WRITE_FILE) == 0) return;
    MonitorState& m = ext.monitor;
    const protocol::SystemTime now = ToLocalSystemTime(QuerySystemTime());
    const std::u16string name = LogFileName((g.driverStartRun & protocol::DRIVER_START_RUN_DATED_NAME) != 0,
                                            m.identity.idProduct.load(std::memory_order_relaxed),
                                            m.identity.idVendor.load(std::memory_order_relaxed), now);
    std::u16string path = LogFilePath(ext.logPath, name);

    // Allocated before the file is opened, so a shortage leaves any existing log file untouched.
    auto* header = static_cast<std::uint8_t*>(AllocateNonPaged(kLogFileHeaderSize));
    if (header == nullptr) {
        KeepLogging(m, "no memory for the connection log header", STATUS_INSUFFICIENT_RESOURCES);
        return;
    }
    UNICODE_STRING objectName{};
    objectName.Buffer = path.data();
    objectName.Length = static_cast<USHORT>(path.size() * sizeof(WCHAR));
    objectName.MaximumLength = objectName.Length;
    OBJECT_ATTRIBUTES attributes{};
    InitializeObjectAttributes(&attributes, &objectName, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr,
                               nullptr);
    HANDLE file = nullptr;
    IO_STATUS_BLOCK io{};
    const NTSTATUS created =
        ZwCreateFile(&file, GENERIC_WRITE | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, 0,
                     FILE_OVERWRITE_IF, FILE_SYNCHRONOUS_IO_NONALERT | FILE_NON_DIRECTORY_FILE, nullptr, 0);
    if (!NT_SUCCESS(created)) {
        FreePool(header);
        KeepLogging(m, "connection log file not created", created);
        return;
    }

    RTL_OSVERSIONINFOW os{};
    os.dwOSVersionInfoSize = sizeof os;
    (void)RtlGetVersion(&os);
    const auto bytes = BuildLogFileHeader(HeaderFields(ext, now, os));
    std::memcpy(header, bytes.data(), bytes.size());
    NTSTATUS status = WriteAll(file, header, kLogFileHeaderSize);
    // After the header, each piece is written only while every write so far has succeeded, so the
    // first failure is the status reported.
    m.buffer.WriteOut([&](std::span<const std::uint8_t> piece) {
        if (NT_SUCCESS(status)) status = WriteAll(file, piece.data(), piece.size());
    });
    FreePool(header);
    ZwClose(file);
    // The handle is closed before the failure is reported; the capture stays in the buffer either
    // way.
    if (!NT_SUCCESS(status)) KeepLogging(m, "connection log file write failed", status);
}

}  // namespace tenrec::driver
