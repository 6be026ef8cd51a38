// Searches over an opened capture of one million packets, warm cache, each a miss from the
// first row, so every listed row is read: the mark, URB status and setup-packet searches in
// rows per second, the data search in bytes of transfer data per second.
// Targets: header-only kinds at least 10 million rows/s, the setup kind 5 million, the data
// search 2 GB/s.
// The capture alternates a bulk IN request, its completion with 512 data bytes, a
// GET_DESCRIPTOR request and its completion with an inferred setup packet and 18 data bytes.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "app/decode/urb_function_codes.h"
#include "app/navigation/packet_rows.h"
#include "app/navigation/search_engine.h"
#include "protocol/capture_record.h"
#include "tests/support/opened_capture.h"
#include "tests/support/record_file_builder.h"
#include "tests/support/urb_builder.h"

namespace {

using namespace tenrec;

constexpr std::uint32_t kPackets = 1'000'000;
constexpr std::size_t kBulkData = 512;
constexpr std::size_t kControlData = 18;

std::vector<std::uint8_t> Stream() {
    const auto bulk = test_support::PlainUrb(128, decode::URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER);
    const auto control =
        test_support::UrbBuilder(decode::UrbLayout::Bits64, decode::URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE)
            .TransferBufferLength(kControlData)
            .DescriptorRequest(0, 1, 0)
            .Build();
    const auto onBulk = test_support::PipeOptions(0x81, protocol::kPipeTypeBulk, kBulkData);
    const auto onControl = test_support::PipeOptions(0x00, protocol::kPipeTypeControl, kControlData,
                                                     protocol::RECORD_SETUP | protocol::RECORD_SETUP_DERIVED);
    // Counting bytes hold each value once per 256, so a pattern "AA AA" never matches, while
    // its first byte does twice per bulk packet.
    const auto bulkData = test_support::CountingBytes(kBulkData);
    const auto controlData = test_support::CountingBytes(kControlData);
    std::vector<std::uint8_t> stream;
    for (std::uint32_t i = 0; i < kPackets / 4; ++i) {
        for (const auto& r : {test_support::RequestRecord(4 * i, bulk, {}, onBulk),
                              test_support::CompletionRecord(4 * i, bulk, bulkData, onBulk),
                              test_support::RequestRecord(4 * i + 1, control, {}, onControl),
                              test_support::CompletionRecord(4 * i + 1, control, controlData, onControl)}) {
            stream.insert(stream.end(), r.begin(), r.end());
        }
    }
    return stream;
}

const test_support::OpenedCapture& Capture() {
    static const test_support::OpenedCapture capture = [] {
        document::CaptureInfo info;
        info.headerFlags |= document::HDR_X64;
        info.settings.Monitor.InferSetupPacket = 1;
        return test_support::OpenedCapture(test_support::CaptureFileBytes(info, Stream()), "bench-search-");
    }();
    return capture;
}

/// Runs `kind` with `state` from the first row; every run must miss, or the figure is not a
/// full scan.
void RunMiss(benchmark::State& bench, navigation::SearchKind kind, navigation::SearchState search) {
    const test_support::OpenedCapture& capture = Capture();
    if (capture.Doc() == nullptr || capture.Doc()->RowCount() != kPackets) {
        bench.SkipWithError("the capture could not be written or indexed");
        return;
    }
    navigation::DocumentRows rows(*capture.Doc());
    const navigation::SearchContext context = navigation::ContextOf(*capture.Doc(), false);
    for (auto _ : bench) {
        navigation::SearchState state = search;
        const navigation::SearchOutcome outcome = navigation::Search(rows, state, kind, 0, context);
        if (outcome.result != navigation::SearchResult::NotFound) {
            bench.SkipWithError("the search found something");
            return;
        }
        benchmark::DoNotOptimize(outcome);
    }
    bench.counters["rows/s"] = benchmark::Counter(
        static_cast<double>(kPackets) * static_cast<double>(bench.iterations()), benchmark::Counter::kIsRate);
}

void BM_MarkSearch(benchmark::State& bench) { RunMiss(bench, navigation::SearchKind::Mark, {}); }

void BM_StatusSearchAllErrors(benchmark::State& bench) {
    RunMiss(bench, navigation::SearchKind::UrbStatus, {});
}

void BM_TransferLengthSearch(benchmark::State& bench) {
    navigation::SearchState state;
    state.lengthValue = 4096;
    RunMiss(bench, navigation::SearchKind::TransferLength, state);
}

void BM_SetupSearch(benchmark::State& bench) {
    navigation::SearchState state;
    state.setupValue = {0x80, 0x06, 0x00, 0x02, 0, 0, 0, 0};  // configuration descriptors: none here
    state.setupMask = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    RunMiss(bench, navigation::SearchKind::SetupPacket, state);
}

void BM_CswErrorSearch(benchmark::State& bench) { RunMiss(bench, navigation::SearchKind::CswWithError, {}); }

void BM_DataSearch(benchmark::State& bench) {
    navigation::SearchState state;
    state.dataLength = 2;
    state.dataPattern[0] = 0xAA;
    state.dataPattern[1] = 0xAA;
    RunMiss(bench, navigation::SearchKind::Data, state);
    bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations()) * (kPackets / 4) *
                            static_cast<std::int64_t>(kBulkData + kControlData));
}

BENCHMARK(BM_MarkSearch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatusSearchAllErrors)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TransferLengthSearch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetupSearch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CswErrorSearch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DataSearch)->Unit(benchmark::kMillisecond);

}  // namespace
