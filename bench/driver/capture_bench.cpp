// The filter in the device's I/O path: URBs submitted through the filter to a lower
// device that completes them at once, and the capture alone without the I/O manager.
// Each URB gives two records (request and completion); the figures are records per
// second, and bytes per second of transfer data for the OUT transfers.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/capture_buffer.h"
#include "driver/device_extension.h"
#include "driver/driver_entry.h"
#include "driver/driver_globals.h"
#include "driver/urb_capture.h"
#include "platform/kernel/driver_loader.h"
#include "platform/kernel/wdm.h"
#include "protocol/control_blocks.h"
#include "protocol/control_codes.h"

namespace {

using namespace tenrec::kernel;
using namespace tenrec;

constexpr std::uint32_t kBufferBytes = 64 * 1048576;

NTSTATUS CompleteAtOnce(PDEVICE_OBJECT, PIRP irp) {
    irp->IoStatus.Status = STATUS_SUCCESS;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_SUCCESS;
}

NTSTATUS BusEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
    for (auto& entry : driver->MajorFunction) entry = CompleteAtOnce;
    return STATUS_SUCCESS;
}

NTSTATUS Control(PDEVICE_OBJECT device, std::uint32_t code, std::vector<std::uint8_t>& block) {
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK status{};
    const auto n = static_cast<ULONG>(block.size());
    PIRP irp =
        IoBuildDeviceIoControlRequest(code, device, block.data(), n, block.data(), n, FALSE, &done, &status);
    IoCallDriver(device, irp);
    return status.Status;
}

// One device stack with the filter attached and a ring capture running without end.
struct BenchStack {
    BenchStack() {
        const auto root =
            std::filesystem::temp_directory_path() / ("tenrec-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(root / "devices");
        SetDeviceDirectory(root / "devices");
        SetRegistryRoot(root / "registry");
        NTSTATUS status = 0;
        PDRIVER_OBJECT bus = LoadDriver(u"BenchBus", BusEntry, status);
        filterDriver = LoadDriver(u"TapUsbFilter", driver::DriverEntry, status);
        IoCreateDevice(bus, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &pdo);
        pdo->Flags &= ~DO_DEVICE_INITIALIZING;
        filterDriver->DriverExtension->AddDevice(filterDriver, pdo);
        filter = pdo->AttachedDevice;
        PDEVICE_OBJECT control = driver::ExtensionOf(filter)->controlDevice;

        std::vector<std::uint8_t> size(16, 0);
        std::memcpy(size.data() + 8, &kBufferBytes, 4);
        Control(control, protocol::IOCTL_ZEB_SET_MONITOR_BUF, size);
        std::vector<std::uint8_t> start(44, 0);
        const std::uint16_t options = protocol::kStartOptionsDriverFreeRun;  // ring, overwriting
        std::memcpy(start.data() + 2, &options, 2);
        Control(control, protocol::IOCTL_ZEB_START_MONITOR, start);
        std::filesystem::remove_all(root);
    }
    PDRIVER_OBJECT filterDriver = nullptr;
    PDEVICE_OBJECT pdo = nullptr;
    PDEVICE_OBJECT filter = nullptr;
};

BenchStack& Stack() {
    static BenchStack stack;
    return stack;
}

// A bulk transfer URB in the 64-bit layout, OUT with `length` bytes (0: no data).
struct BulkUrb {
    explicit BulkUrb(std::uint32_t length) : data(length, 0x5A) {
        std::memset(&urb, 0, sizeof urb);
        urb.UrbHeader.Length = sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER);
        urb.UrbHeader.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
        urb.UrbBulkOrInterruptTransfer.PipeHandle = reinterpret_cast<USBD_PIPE_HANDLE>(0x1000);
        urb.UrbBulkOrInterruptTransfer.TransferBufferLength = length;
        urb.UrbBulkOrInterruptTransfer.TransferBuffer = length != 0 ? data.data() : nullptr;
    }
    URB urb{};
    std::vector<std::uint8_t> data;
};

NTSTATUS Reclaim(PDEVICE_OBJECT, PIRP, PVOID) { return STATUS_MORE_PROCESSING_REQUIRED; }

// As a function driver that keeps one IRP per pipe: reused for every URB.
void ThroughTheFilter(benchmark::State& state) {
    BenchStack& stack = Stack();
    BulkUrb urb(static_cast<std::uint32_t>(state.range(0)));
    PIRP irp = IoAllocateIrp(static_cast<CCHAR>(stack.filter->StackSize + 1), FALSE);
    for (auto _ : state) {
        IoReuseIrp(irp, STATUS_SUCCESS);
        PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
        next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
        next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
        next->Parameters.Others.Argument1 = &urb.urb;
        IoSetCompletionRoutine(irp, Reclaim, nullptr, TRUE, TRUE, TRUE);
        benchmark::DoNotOptimize(IoCallDriver(stack.filter, irp));
    }
    IoFreeIrp(irp);
    state.SetItemsProcessed(2 * state.iterations());
    state.SetBytesProcessed(state.iterations() * state.range(0));
    state.counters["records/s"] =
        benchmark::Counter(2.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The filter's capture alone: what it adds to each URB's submission and completion.
void CaptureOnly(benchmark::State& state) {
    BenchStack& stack = Stack();
    driver::DEVICE_EXTENSION& ext = *driver::ExtensionOf(stack.filter);
    BulkUrb urb(static_cast<std::uint32_t>(state.range(0)));
    for (auto _ : state) {
        driver::CaptureEffects effects;
        auto* context = driver::CaptureAtSubmission(ext.monitor, driver::Globals().pipes, &urb.urb, effects);
        driver::CaptureAtCompletion(ext.monitor, driver::Globals().pipes, &urb.urb, context, effects);
    }
    state.SetItemsProcessed(2 * state.iterations());
    state.SetBytesProcessed(state.iterations() * state.range(0));
    state.counters["records/s"] =
        benchmark::Counter(2.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// What the data copy is measured against: a copy that stays in the cache.
void Memcpy(benchmark::State& state) {
    std::vector<std::uint8_t> from(static_cast<std::size_t>(state.range(0)), 1);
    std::vector<std::uint8_t> to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The same copies into a buffer as large as the capture's, as the capture writes them:
// one after the other, wrapping at the end, so the destination is not in the cache.
void MemcpyIntoRing(benchmark::State& state) {
    std::vector<std::uint8_t> from(static_cast<std::size_t>(state.range(0)), 1);
    std::vector<std::uint8_t> ring(kBufferBytes);
    std::size_t at = 0;
    for (auto _ : state) {
        if (at + from.size() > ring.size()) at = 0;
        std::memcpy(ring.data() + at, from.data(), from.size());
        at += from.size();
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// Emptying a 64 MiB buffer at the start of a run: the time the buffer lock is held, which a
// capture write arriving meanwhile spends spinning.
void EmptyBuffer(benchmark::State& state) {
    driver::CaptureBuffer buffer;
    if (buffer.Allocate(kBufferBytes, true) != kBufferBytes) {
        state.SkipWithError("no 64 MiB buffer");
        return;
    }
    for (auto _ : state) buffer.Empty();
}

BENCHMARK(ThroughTheFilter)
    ->ArgName("out_bytes")
    ->Arg(0)
    ->Arg(512)
    ->Arg(65536)
    ->Threads(1)
    ->Threads(2)
    ->UseRealTime();
BENCHMARK(CaptureOnly)
    ->ArgName("out_bytes")
    ->Arg(0)
    ->Arg(512)
    ->Arg(65536)
    ->Threads(1)
    ->Threads(2)
    ->UseRealTime();
BENCHMARK(Memcpy)->ArgName("bytes")->Arg(512)->Arg(65536);
BENCHMARK(MemcpyIntoRing)->ArgName("bytes")->Arg(512)->Arg(65536);
BENCHMARK(EmptyBuffer)->Unit(benchmark::kMicrosecond);

}  // namespace
