// export-pcap of a capture of one million packets of mixed traffic (Bulk-Only READ(10)s with
// 512 data bytes, control requests, interrupt reads), warm cache: packets per second written
// to a file in the application's temporary folder. Target: at least 2 million packets/s, so
// that the export of a million packets takes well under a second.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>

#include "app/pcap/pcap_export.h"
#include "bench/pcap/million_capture.h"
#include "tests/support/opened_capture.h"

namespace {

using namespace tenrec;

constexpr std::uint32_t kPackets = 1'000'000;

// Indexed once, on first use; its folder goes when the program ends.
const test_support::OpenedCapture& Capture() {
    static const test_support::OpenedCapture capture(bench::MixedTrafficCaptureBytes(kPackets),
                                                     "bench-pcap-");
    return capture;
}

void BM_PcapExportMillionPackets(benchmark::State& state) {
    const test_support::OpenedCapture& capture = Capture();
    if (capture.Doc() == nullptr || capture.Doc()->RowCount() != kPackets) {
        state.SkipWithError("the capture could not be written or indexed");
        return;
    }
    const auto out = capture.Folder() / "out.pcap";
    std::uint64_t packets = 0;
    for (auto _ : state) {
        const auto result = pcap::ExportPcap(*capture.Doc(), out, {pcap::StartTimeZone::Utc});
        packets += result.lines;
        benchmark::DoNotOptimize(result.lines);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(packets));
    state.counters["packets_per_s"] =
        benchmark::Counter(static_cast<double>(packets), benchmark::Counter::kIsRate);
    state.counters["MB_written"] = static_cast<double>(std::filesystem::file_size(out)) / 1e6;
}
BENCHMARK(BM_PcapExportMillionPackets)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

}  // namespace
