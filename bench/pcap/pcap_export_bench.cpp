// export-pcap of a capture of one million packets of mixed traffic (Bulk-Only READ(10)s with
// 512 data bytes, control requests, interrupt reads), warm cache: packets per second written
// to a file in the application's temporary folder. Target: at least 2 million packets/s, so
// that the export of a million packets takes well under a second.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "app/document/tenrec_doc.h"
#include "app/pcap/pcap_export.h"
#include "bench/pcap/million_capture.h"
#include "platform/win32/temp_files.h"

namespace {

using namespace tenrec;

constexpr std::uint32_t kPackets = 1'000'000;

class QuietSink : public document::DocumentSink {
public:
    bool Post(document::AppMessage, std::uintptr_t, std::intptr_t) override { return true; }
    bool PostStatusText(std::string_view, std::uint32_t) override { return true; }
    void ShowMessage(const document::UserMessage&) override {}
};

struct Fixture {
    std::filesystem::path folder;
    QuietSink sink;
    std::unique_ptr<document::CTenrecDoc> doc;

    Fixture() {
        std::string base;
        if (!win32::GetApplicationTempFolder(base)) return;
        std::string pattern = base + "bench-pcap-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) return;
        folder = pattern;
        const auto path = folder / "million.ZBu";
        if (!bench::WriteMixedTrafficCapture(path, kPackets)) return;
        doc = std::make_unique<document::CTenrecDoc>(sink, folder);
        doc->SetCapturedFile(path);
        doc->OpenCapturedFile();
        doc->StopWorkerThreads();
    }
    ~Fixture() {
        doc.reset();
        std::error_code ignored;
        if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
    }
};

void BM_PcapExportMillionPackets(benchmark::State& state) {
    static Fixture fixture;
    if (!fixture.doc || fixture.doc->RowCount() != kPackets) {
        state.SkipWithError("the capture could not be written or indexed");
        return;
    }
    const auto out = fixture.folder / "out.pcap";
    std::uint64_t packets = 0;
    for (auto _ : state) {
        const auto result = pcap::ExportPcap(*fixture.doc, out, {pcap::StartTimeZone::Utc});
        packets += result.lines;
        benchmark::DoNotOptimize(result.lines);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(packets));
    state.counters["packets_per_s"] = benchmark::Counter(static_cast<double>(packets), benchmark::Counter::kIsRate);
    state.counters["MB_written"] = static_cast<double>(std::filesystem::file_size(out)) / 1e6;
}
BENCHMARK(BM_PcapExportMillionPackets)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

}  // namespace
