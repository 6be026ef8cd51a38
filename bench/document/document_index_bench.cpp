// Indexing an opened capture and reading rows back, on 1 GiB captures of small (100-byte)
// and of large (64 KiB data) records, warm cache. The captures are written into a folder of
// the application's private temporary folder and removed at the end.
//
// Targets: indexing at least 2 GB/s and 20 million records/s; GetPacket at least 1 million
// random rows/s and 10 million sequential rows/s. The indexing rates are per second of the
// process's CPU time, which includes the analysis thread (real time is shown beside it).

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/document/record_builder.h"
#include "app/document/tenrec_doc.h"
#include "platform/win32/temp_files.h"
#include "protocol/capture_record.h"
#include "tests/support/record_file_builder.h"

namespace {

using tenrec::document::CTenrecDoc;

constexpr std::uint64_t kCaptureBytes = 1ull << 30;

class QuietSink : public tenrec::document::DocumentSink {
public:
    bool Post(tenrec::document::AppMessage, std::uintptr_t, std::intptr_t) override { return true; }
    bool PostStatusText(std::string_view, std::uint32_t) override { return true; }
    void ShowMessage(const tenrec::document::UserMessage&) override {}
};

/// One record repeated: a bulk transfer with `dataBytes` of data behind a URB of `urbBytes`.
std::vector<std::uint8_t> MakeRecord(std::uint16_t urbBytes, std::size_t dataBytes) {
    const std::vector<std::uint8_t> urb = tenrec::test_support::PlainUrb(urbBytes, 9);
    tenrec::document::RecordFields fields;
    fields.completion = true;
    fields.sequenceNo = 1;
    fields.flags = tenrec::protocol::kCompletionBaseFlags | tenrec::protocol::RECORD_PIPE_KNOWN;
    fields.endpointAddress = 0x81;
    fields.pipeType = 2;
    fields.transferBufferLength = static_cast<std::uint32_t>(dataBytes);
    return tenrec::document::BuildRecord(fields, urb, std::vector<std::uint8_t>(dataBytes, 0xA5));
}

/// Resident memory of the process from /proc/self/status, in MB ("RssAnon", "RssFile").
double ResidentMb(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) / 1024.0;
    }
    return 0;
}

/// A capture of about 1 GiB of one record shape, opened and indexed once (the warm-up).
struct Capture {
    std::filesystem::path path;
    std::uint64_t records = 0;
    std::uint64_t streamBytes = 0;
    QuietSink sink;
    double rssAnonBeforeMb = 0;  // before the document opened the capture
    std::unique_ptr<CTenrecDoc> doc;

    Capture(const std::filesystem::path& folder, const char* name, std::uint16_t urbBytes,
            std::size_t dataBytes)
        : path(folder / name) {
        Write(MakeRecord(urbBytes, dataBytes));
        // Each document keeps its own index files, so each gets its own folder.
        const std::filesystem::path own = folder / (std::string(name) + ".tmp");
        std::filesystem::create_directory(own);
        rssAnonBeforeMb = ResidentMb("RssAnon");
        doc = std::make_unique<CTenrecDoc>(sink, own);
        doc->SetCapturedFile(path);
        if (!doc->OpenCapturedFile()) return;  // RunIndex then finds no rows and says so
        doc->StopWorkerThreads();
    }

    /// Writes the header and `record` repeated in 16 MiB pieces up to about 1 GiB.
    void Write(const std::vector<std::uint8_t>& record) {
        std::vector<std::uint8_t> chunk;
        while (chunk.size() + record.size() <= (16u << 20))
            chunk.insert(chunk.end(), record.begin(), record.end());
        const std::uint64_t perChunk = chunk.size() / record.size();
        std::ofstream out(path, std::ios::binary);
        const auto header = tenrec::test_support::CaptureFileBytes(tenrec::document::CaptureInfo{}, {});
        out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
        while (streamBytes + chunk.size() <= kCaptureBytes) {
            out.write(reinterpret_cast<const char*>(chunk.data()),
                      static_cast<std::streamsize>(chunk.size()));
            streamBytes += chunk.size();
            records += perChunk;
        }
    }
};

/// The private folder of this run; removed with the captures when the program ends.
struct Workspace {
    std::filesystem::path folder;
    std::unique_ptr<Capture> small;
    std::unique_ptr<Capture> large;

    Workspace() {
        std::string base;
        if (!tenrec::win32::GetApplicationTempFolder(base)) return;
        std::string pattern = base + "bench-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) folder = pattern;
    }
    ~Workspace() {
        small.reset();
        large.reset();
        std::error_code ignored;
        if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
    }

    Capture* Small() {
        if (!small && !folder.empty()) small = std::make_unique<Capture>(folder, "small.ZBu", 40, 8);
        return small.get();
    }
    Capture* Large() {
        if (!large && !folder.empty()) large = std::make_unique<Capture>(folder, "large.ZBu", 128, 65536);
        return large.get();
    }
};

Workspace& Space() {
    static Workspace workspace;
    return workspace;
}

/// How an iteration opens the capture.
enum class OpenWay { Mapped, InPlace };

void RunIndex(benchmark::State& state, Capture* capture, OpenWay way = OpenWay::Mapped) {
    if (capture == nullptr) {
        state.SkipWithError("no private temporary folder");
        return;
    }
    // Each iteration opens the capture afresh (mapped: a new mapping, so its pages are
    // faulted in again from the warm page cache; in place: as the commands that only read
    // open it, nothing mapped) and indexes it.
    capture->doc->SetOpenInPlace(way == OpenWay::InPlace);
    for (auto _ : state) {
        const bool opened = way == OpenWay::InPlace ? capture->doc->OpenDocument(capture->path)
                                                    : capture->doc->OpenCapturedFile();
        if (!opened) {
            state.SkipWithError("cannot open the capture");
            break;
        }
        capture->doc->StopWorkerThreads();
    }
    if (capture->doc->RowCount() != capture->records) {
        state.SkipWithError(("the analysis listed " + std::to_string(capture->doc->RowCount()) + " of " +
                             std::to_string(capture->records) + " records")
                                .c_str());
    }
    const auto iterations = static_cast<std::uint64_t>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(iterations * capture->streamBytes));
    state.counters["records/s"] =
        benchmark::Counter(static_cast<double>(iterations * capture->records), benchmark::Counter::kIsRate);
    state.counters["records"] = static_cast<double>(capture->records);
    // Memory the document itself holds (heap and stacks) beside the mapped page cache.
    state.counters["rss_anon_growth_MB"] = ResidentMb("RssAnon") - capture->rssAnonBeforeMb;
    state.counters["rss_file_MB"] = ResidentMb("RssFile");
}

/// The in-place runs leave the document as the others expect it: mapped.
void RunIndexInPlace(benchmark::State& state, Capture* capture) {
    RunIndex(state, capture, OpenWay::InPlace);
    if (capture == nullptr) return;
    capture->doc->SetOpenInPlace(false);
    if (capture->doc->OpenCapturedFile()) capture->doc->StopWorkerThreads();
}

void BM_IndexSmallRecords(benchmark::State& state) { RunIndex(state, Space().Small()); }
BENCHMARK(BM_IndexSmallRecords)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();

void BM_IndexLargeRecords(benchmark::State& state) { RunIndex(state, Space().Large()); }
BENCHMARK(BM_IndexLargeRecords)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();

void BM_IndexSmallRecordsInPlace(benchmark::State& state) { RunIndexInPlace(state, Space().Small()); }
BENCHMARK(BM_IndexSmallRecordsInPlace)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();

void BM_GetPacketRandom(benchmark::State& state) {
    Capture* capture = Space().Small();
    if (capture == nullptr) {
        state.SkipWithError("no private temporary folder");
        return;
    }
    CTenrecDoc& doc = *capture->doc;
    std::mt19937 rng(5);
    std::vector<std::uint32_t> rows(1u << 20);
    for (auto& r : rows) r = static_cast<std::uint32_t>(rng() % doc.RowCount());
    std::size_t i = 0;
    for (auto _ : state) {
        const auto packet = doc.GetPacket(rows[i++ & (rows.size() - 1)], tenrec::document::ViewSlot::Search);
        benchmark::DoNotOptimize(packet.record.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetPacketRandom);

void BM_GetPacketSequential(benchmark::State& state) {
    Capture* capture = Space().Small();
    if (capture == nullptr) {
        state.SkipWithError("no private temporary folder");
        return;
    }
    CTenrecDoc& doc = *capture->doc;
    const std::uint32_t count = doc.RowCount();
    std::uint32_t row = 0;
    for (auto _ : state) {
        const auto packet = doc.GetPacket(row, tenrec::document::ViewSlot::List);
        benchmark::DoNotOptimize(packet.record.data());
        if (++row == count) row = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetPacketSequential);

void BM_SweepPacketSequential(benchmark::State& state) {
    Capture* capture = Space().Small();
    if (capture == nullptr) {
        state.SkipWithError("no private temporary folder");
        return;
    }
    CTenrecDoc& doc = *capture->doc;
    const std::uint32_t count = doc.RowCount();
    tenrec::document::PacketSweep sweep;
    std::uint32_t row = 0;
    for (auto _ : state) {
        const auto packet = doc.SweepPacket(row, sweep);
        benchmark::DoNotOptimize(packet.record.data());
        if (++row == count) row = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SweepPacketSequential);

}  // namespace
