// What one selection costs the panes in core time: the record copied, routed and turned into
// the URB and CBW/CSW grids (dump rows are formatted only when drawn: one visible page here),
// for a typical record and a 1 MiB data record; and the sense-data lookup of a REQUEST SENSE
// whose answer never comes, over a capture where nothing ends the walk.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "app/decode/urb_function_codes.h"
#include "app/detail_panes/cbw_csw_info.h"
#include "app/detail_panes/hex_dump.h"
#include "app/detail_panes/pane_routing.h"
#include "app/detail_panes/record_copy.h"
#include "app/detail_panes/urb_info.h"
#include "protocol/little_endian.h"
#include "tests/support/opened_capture.h"
#include "tests/support/record_file_builder.h"
#include "tests/support/urb_builder.h"

namespace {

using namespace tenrec;
using test_support::ByteVector;

ByteVector BulkRecord(std::size_t dataSize) {
    const auto urb =
        test_support::UrbBuilder(decode::UrbLayout::Bits64, decode::URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER)
            .TransferBufferLength(static_cast<std::uint32_t>(dataSize))
            .Build();
    return test_support::CompletionRecord(
        1, urb, ByteVector(dataSize, 0x5A),
        test_support::PipeOptions(0x81, 2, static_cast<std::uint32_t>(dataSize)));
}

void Select(benchmark::State& state, const ByteVector& record) {
    const detail_panes::UrbInfoOptions options{decode::UrbLayout::Bits64, true, true, {0x08, 0x50}};
    for (auto _ : state) {
        const detail_panes::RecordCopy copy(record, record.size());
        const decode::RecordView& view = *copy.View();
        const detail_panes::PaneRoute route = detail_panes::RoutePacket(view, options.device, options.layout);
        auto urbInfo = detail_panes::BuildUrbInfo(view, 1, options);
        auto cbw = detail_panes::BuildCbwCswInfo(view, 1, true, {});
        const protocol::ByteSpan bytes = detail_panes::DumpBytes(view, detail_panes::DumpKind::Data);
        std::size_t chars = 0;
        for (std::size_t r = 0; r < 20 && r < detail_panes::DumpRowCount(bytes.size()); ++r) {
            chars += detail_panes::DumpHexText(detail_panes::DumpRowBytes(bytes, r)).size();
        }
        benchmark::DoNotOptimize(route);
        benchmark::DoNotOptimize(urbInfo);
        benchmark::DoNotOptimize(cbw);
        benchmark::DoNotOptimize(chars);
    }
}

void BM_SelectTypicalRecord(benchmark::State& state) { Select(state, BulkRecord(512)); }
BENCHMARK(BM_SelectTypicalRecord)->Unit(benchmark::kMicrosecond);

void BM_SelectMegabyteRecord(benchmark::State& state) { Select(state, BulkRecord(1 << 20)); }
BENCHMARK(BM_SelectMegabyteRecord)->Unit(benchmark::kMicrosecond);

/// A REQUEST SENSE CBW followed by `rows` interrupt-in completions too short to be sense data.
ByteVector SenseWalkCapture(std::uint32_t rows) {
    ByteVector block(31, 0);
    protocol::StoreLe<std::uint32_t>(block.data(), 0x43425355);
    protocol::StoreLe<std::uint32_t>(block.data() + 8, 18);
    block[12] = 0x80;
    block[14] = 6;
    block[15] = 0x03;
    block[19] = 18;
    const auto urb =
        test_support::UrbBuilder(decode::UrbLayout::Bits64, decode::URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER)
            .Build();
    test_support::StreamBuilder stream;
    stream.Request(1, urb, block, test_support::PipeOptions(0x02, 2, 31));
    const ByteVector report(4, 1);
    for (std::uint32_t i = 0; i < rows; ++i)
        stream.Completion(2 + i, urb, report, test_support::PipeOptions(0x83, 3, 4));
    document::CaptureInfo info;
    info.identity = {0x0781, 0x5567, 0x08, 0x06, 0x50};
    return test_support::CaptureFileBytes(info, stream.Bytes());
}

void BM_FindSenseDataMissing(benchmark::State& state) {
    const auto rows = static_cast<std::uint32_t>(state.range(0));
    const test_support::OpenedCapture capture(SenseWalkCapture(rows), "tenrec-sense-bench-");
    document::CTenrecDoc* doc = capture.Doc();
    if (doc == nullptr || doc->RowCount() != rows + 1) {
        state.SkipWithError("the capture could not be opened");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(doc->FindSenseData(0, 18));
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_FindSenseDataMissing)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
