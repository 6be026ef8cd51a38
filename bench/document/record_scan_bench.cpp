// Throughput of the record scan that indexes an opened capture: a synthetic stream of about
// 100 MB with a realistic mix of record sizes and foreign bytes every few records.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "app/document/capture_file_header.h"
#include "app/document/record_builder.h"
#include "app/document/record_scan.h"
#include "protocol/capture_record.h"

namespace {

using tenrec::document::RecordScanner;

struct SyntheticStream {
    std::vector<std::uint8_t> bytes;
    std::uint64_t records = 0;
};

/// Request/completion pairs of 128-byte URBs; data sizes mostly small (control and CBW/CSW),
/// some 512-byte and some 64 KiB bulk transfers; 64 foreign bytes (with stray 'Z's) after
/// every 50th record.
SyntheticStream MakeStream(std::size_t targetBytes) {
    SyntheticStream s;
    s.bytes.reserve(targetBytes + 70000);
    std::mt19937 rng(7);  // 32-bit results
    std::vector<std::uint8_t> urb(128, 0);
    urb[0] = 128;
    urb[2] = 9;
    std::vector<std::uint8_t> data(65536, 0xA5);
    std::vector<std::uint8_t> garbage(64);
    std::uint32_t seq = 0;
    while (s.bytes.size() < targetBytes) {
        const auto pick = static_cast<std::uint32_t>(rng() % 100);
        const std::size_t size = pick < 70 ? rng() % 64 : pick < 97 ? 512 : 65536;
        tenrec::document::RecordFields fields;
        fields.completion = (seq % 2) == 1;
        fields.sequenceNo = seq / 2 + 1;
        fields.flags =
            fields.completion ? tenrec::protocol::kCompletionBaseFlags : tenrec::protocol::kRequestBaseFlags;
        fields.transferBufferLength = static_cast<std::uint32_t>(size);
        if (!tenrec::document::AppendRecord(s.bytes, fields, urb, std::span(data).first(size))) break;
        ++s.records;
        if (++seq % 50 == 0) {
            for (auto& b : garbage) b = (rng() % 16 == 0) ? 'Z' : static_cast<std::uint8_t>(rng());
            s.bytes.insert(s.bytes.end(), garbage.begin(), garbage.end());
        }
    }
    return s;
}

const SyntheticStream& Stream() {
    static const SyntheticStream stream = MakeStream(100u << 20);
    return stream;
}

void BM_RecordScan(benchmark::State& state) {
    const SyntheticStream& s = Stream();
    std::uint64_t found = 0;
    tenrec::document::ScanOptions options;
    options.maxRecordSize = tenrec::document::MaxRecordSizeFor(65536);  // the default DataLogSize
    for (auto _ : state) {
        RecordScanner scanner(s.bytes, options);
        while (const auto record = scanner.Next()) benchmark::DoNotOptimize(record->offset);
        found = scanner.RecordCount();
    }
    if (found != s.records) state.SkipWithError("the scan missed records");
    const auto iterations = static_cast<std::uint64_t>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(iterations * s.bytes.size()));
    state.counters["records/s"] =
        benchmark::Counter(static_cast<double>(iterations * s.records), benchmark::Counter::kIsRate);
    state.counters["MB"] = static_cast<double>(s.bytes.size()) / 1e6;
}
BENCHMARK(BM_RecordScan)->Unit(benchmark::kMillisecond);

/// Worst case for the probe: a stream of foreign bytes, a 'Z' in every 44-byte window.
void BM_RecordScanNoise(benchmark::State& state) {
    std::vector<std::uint8_t> noise(32u << 20);
    std::mt19937 rng(11);
    for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
    for (std::size_t i = 0; i < noise.size(); i += 40) noise[i] = 'Z';
    for (auto _ : state) {
        RecordScanner scanner(noise);
        while (scanner.Next()) {
        }
        benchmark::DoNotOptimize(scanner.Offset());
    }
    state.SetBytesProcessed(
        static_cast<std::int64_t>(static_cast<std::uint64_t>(state.iterations()) * noise.size()));
}
BENCHMARK(BM_RecordScanNoise)->Unit(benchmark::kMillisecond);

}  // namespace
