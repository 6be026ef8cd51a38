// The packet CSV of a capture of one million packets, warm cache: lines per second written
// to a file in the application's temporary folder. Target: at least 1 million lines/s.
// The capture alternates a bulk IN request, its completion with 64 data bytes, a control
// request and its completion with an inferred setup packet and 18 data bytes.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "app/decode/urb_function_codes.h"
#include "app/export/packet_csv.h"
#include "protocol/capture_record.h"
#include "tests/support/opened_capture.h"
#include "tests/support/record_file_builder.h"
#include "tests/support/urb_builder.h"

namespace {

using namespace tenrec;

constexpr std::uint32_t kPackets = 1'000'000;

/// `groups` times the four packets.
std::vector<std::uint8_t> Stream(std::uint32_t groups = kPackets / 4) {
    using test_support::RecordOptions;
    const auto bulk = test_support::PlainUrb(128, decode::URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER);
    const auto control =
        test_support::UrbBuilder(decode::UrbLayout::Bits64, decode::URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE)
            .TransferBufferLength(18)
            .DescriptorRequest(0, 1, 0)
            .Build();
    RecordOptions onBulk = test_support::PipeOptions(0x81, protocol::kPipeTypeBulk, 64);
    RecordOptions onControl = test_support::PipeOptions(
        0x00, protocol::kPipeTypeControl, 18, protocol::RECORD_SETUP | protocol::RECORD_SETUP_DERIVED);
    const auto data64 = test_support::CountingBytes(64);
    const auto data18 = test_support::CountingBytes(18);
    std::vector<std::uint8_t> stream;
    for (std::uint32_t i = 0; i < groups; ++i) {
        onBulk.timeStamp = onControl.timeStamp = std::uint64_t{i} * 250;
        for (const auto& r : {test_support::RequestRecord(4 * i, bulk, {}, onBulk),
                              test_support::CompletionRecord(4 * i, bulk, data64, onBulk),
                              test_support::RequestRecord(4 * i + 1, control, {}, onControl),
                              test_support::CompletionRecord(4 * i + 1, control, data18, onControl)}) {
            stream.insert(stream.end(), r.begin(), r.end());
        }
    }
    return stream;
}

// Indexed once, on first use; its folder goes when the program ends.
const test_support::OpenedCapture& Capture() {
    static const test_support::OpenedCapture capture = [] {
        document::CaptureInfo info;
        info.headerFlags |= document::HDR_X64;
        return test_support::OpenedCapture(test_support::CaptureFileBytes(info, Stream()), "bench-csv-");
    }();
    return capture;
}

void BM_PacketCsvMillionPackets(benchmark::State& state) {
    const test_support::OpenedCapture& capture = Capture();
    if (capture.Doc() == nullptr || capture.Doc()->RowCount() != kPackets) {
        state.SkipWithError("the capture could not be written or indexed");
        return;
    }
    const auto out = capture.Folder() / "out.csv";
    std::uint64_t lines = 0;
    for (auto _ : state) {
        const auto result = exporting::ExportPacketCsv(*capture.Doc(), out, packet_list::TimeMode::Elapsed);
        lines += result.lines;
        benchmark::DoNotOptimize(result.lines);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(lines));
    state.counters["lines_per_s"] =
        benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
    state.counters["MB_written"] = static_cast<double>(std::filesystem::file_size(out)) / 1e6;
}
BENCHMARK(BM_PacketCsvMillionPackets)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// The text of a line alone, its records in the cache: what the export costs per line beyond
// reading the record and writing the file. Goal: at most 150 ns a line.
void BM_PacketCsvLineText(benchmark::State& state) {
    const std::vector<std::uint8_t> stream = Stream(1);
    std::vector<decode::RecordView> records;
    for (std::size_t at = 0; at < stream.size() && records.size() < 4;) {
        const auto record = decode::RecordView::FromBytes(std::span(stream).subspan(at));
        if (!record) break;
        records.push_back(*record);
        at += record->Header().RecordSize;
    }
    const packet_list::ListTextContext context;
    // A buffer with room for any line, as the export keeps one.
    std::vector<char> line(exporting::PacketCsvLineCapacity(31));
    std::uint64_t lines = 0;
    std::uint32_t number = 0;
    for (auto _ : state) {
        for (const decode::RecordView& record : records) {
            char* const end = exporting::WritePacketCsvLine(line.data(), record, number++, context, 31);
            benchmark::DoNotOptimize(end);
            benchmark::ClobberMemory();
        }
        lines += records.size();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(lines));
    state.counters["ns_per_line"] = benchmark::Counter(
        static_cast<double>(lines), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PacketCsvLineText);

}  // namespace
