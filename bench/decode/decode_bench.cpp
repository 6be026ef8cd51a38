// What decoding costs per captured packet: the name lookups and setup-packet
// derivation every list row needs, and the Bulk-Only/SCSI decoding of mass-storage
// captures. Each benchmark reports records per second.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "app/decode/bulk_only.h"
#include "app/decode/record_view.h"
#include "app/decode/scsi.h"
#include "app/decode/setup_packet.h"
#include "app/decode/setup_packet_text.h"
#include "app/decode/urb_function_codes.h"
#include "app/decode/urb_names.h"
#include "app/document/record_builder.h"
#include "protocol/capture_record.h"
#include "protocol/little_endian.h"

namespace tenrec::decode {
namespace {

// Every record below is built with, and decoded as, the 64-bit URB layout.
constexpr UrbLayout kLayout = UrbLayout::Bits64;
// These are the interface codes handed to the Bulk-Only classification and to the setup-packet
// description.
constexpr InterfaceCodes kBulkOnly{0x08, 0x50};

// Writes the value little-endian over the field's width, and any higher bytes are dropped. For
// example, with a width of 2, the value 0x0409 becomes the bytes 09 04.
void Put(std::vector<std::uint8_t>& urb, UrbField field, std::uint64_t value) {
    const FieldPosition pos = UrbFieldPosition(kLayout, field);
    for (std::size_t i = 0; i < pos.width; ++i)
        urb[pos.offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::vector<std::uint8_t> Record(std::uint16_t function, std::uint16_t flags, std::uint32_t status,
                                 std::uint32_t transferLength, std::vector<std::uint8_t> data = {}) {
    // An isochronous URB gets 140 + 8 × 12 = 236 bytes; every other URB gets 136. All bytes start
    // at zero.
    std::vector<std::uint8_t> urb(function == URB_FUNCTION_ISOCH_TRANSFER ? 140 + 8 * 12 : 136, 0);
    // The Length field holds the URB's own size: 136, or 236 for isochronous.
    Put(urb, UrbField::Length, urb.size());
    Put(urb, UrbField::Function, function);
    Put(urb, UrbField::Status, status);
    Put(urb, UrbField::TransferBufferLength, transferLength);
    Put(urb, UrbField::TransferFlags, 1);
    Put(urb, UrbField::DescriptorIndex, 0);
    Put(urb, UrbField::DescriptorType, 2);
    Put(urb, UrbField::Index, 0x0409);
    Put(urb, UrbField::ConfigurationDescriptor, 0x1000);
    // Only control transfers carry these eight setup bytes at the layout's setup-packet offset.
    // BuildSetupPacket works on them in the benchmarks.
    if (function == URB_FUNCTION_CONTROL_TRANSFER) {
        const std::array<std::uint8_t, 8> setup{0xA1, 0xFE, 0, 0, 0, 0, 1, 0};
        std::memcpy(urb.data() + SetupPacketOffset(kLayout), setup.data(), setup.size());
    }

    document::RecordFields fields;
    // A record is a completion exactly when its flags lack the RECORD_REQUEST bit.
    fields.completion = (flags & protocol::RECORD_REQUEST) == 0;
    fields.flags = flags;
    fields.transferBufferLength = transferLength;
    return document::BuildRecord(fields, urb, data);
}

// A mass-storage capture with enumeration traffic mixed in: per cycle a READ(10) CBW,
// its data, its CSW, a descriptor request, a class request, a select configuration, an
// isochronous transfer and a failed bulk transfer; requests and completions alike.
std::vector<std::vector<std::uint8_t>> MixedRecords() {
    // A fixed 31-byte block beginning with the signature 'USBC', carried as the data of the first
    // request in each cycle.
    const std::vector<std::uint8_t> cbw{'U', 'S', 'B', 'C',  1, 0, 0, 0, 0, 0x10, 0, 0, 0x80, 0, 10, 0x28,
                                        0,   0,   0,   0x10, 0, 0, 0, 8, 0, 0,    0, 0, 0,    0, 0};
    const std::vector<std::uint8_t> csw{'U', 'S', 'B', 'S', 1, 0, 0, 0, 0, 0, 0, 0, 0};
    const std::uint16_t req = protocol::kRequestBaseFlags;
    const std::uint16_t comp = protocol::kCompletionBaseFlags;
    std::vector<std::vector<std::uint8_t>> records;
    // Each cycle adds 11 records, so 128 cycles give 1408 records, which both decode benchmarks
    // report as records per iteration.
    for (int cycle = 0; cycle < 128; ++cycle) {
        records.push_back(Record(URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER, req, 0, 31, cbw));
        records.push_back(Record(URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER, comp, 0, 31));
        records.push_back(
            Record(URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER, comp, 0, 4096, std::vector<std::uint8_t>(64)));
        records.push_back(Record(URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER, comp, 0, 13, csw));
        records.push_back(Record(URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE, comp, 0, 9));
        records.push_back(Record(URB_FUNCTION_CONTROL_TRANSFER, comp, 0, 1));
        records.push_back(Record(URB_FUNCTION_CLASS_INTERFACE, req, 0, 1));
        records.push_back(Record(URB_FUNCTION_SELECT_CONFIGURATION, comp, 0, 0));
        records.push_back(Record(URB_FUNCTION_ISOCH_TRANSFER, comp, 0xC0000B00, 1536));
        records.push_back(Record(URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER, comp, 0xC0000004, 0));
        // This function code and status are outside the known tables, so the benchmarks also time
        // the lookups' fallback path.
        records.push_back(Record(0x40, comp, 0xC0000014, 0));  // unknown function and status
    }
    return records;
}

const std::vector<std::vector<std::uint8_t>>& Records() {
    // The static local builds the capture once, on first use. Each benchmark calls this before its
    // timed loop, so building never counts in the measurements.
    static const auto records = MixedRecords();
    return records;
}

void SetRate(benchmark::State& state, const char* what, std::size_t perIteration) {
    // kIsRate divides the total by elapsed time. For example, 1000 iterations of 1408 records in
    // 0.5 s report about 2.8 million records per second.
    state.counters[what] =
        benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(perIteration),
                           benchmark::Counter::kIsRate);
}

// The per-row decoding of the packet list: function and status names, group mask and setup packet.
void BM_NamesAndSetupPacket(benchmark::State& state) {
    const auto& records = Records();
    for (auto _ : state) {
        for (const auto& bytes : records) {
            // Dereferencing the view assumes every record built above parses.
            const auto record = RecordView::FromBytes(bytes);
            const UrbView urb = record->Urb(kLayout);
            // A missing function field maps to 0xFFFF and a missing status to 0, so each lookup
            // always runs.
            const std::uint16_t function = urb.Function().value_or(0xFFFF);
            // DoNotOptimize keeps each result, so the compiler cannot drop the lookups as unused.
            benchmark::DoNotOptimize(UrbFunctionName(function));
            benchmark::DoNotOptimize(UsbdStatusName(urb.Get<UrbField::Status>().value_or(0)));
            benchmark::DoNotOptimize(UrbGroupMask(function));
            benchmark::DoNotOptimize(BuildSetupPacket(*record, kLayout, true));
        }
    }
    SetRate(state, "records", records.size());
}
BENCHMARK(BM_NamesAndSetupPacket);

// The above plus Bulk-Only classification and CDB decoding, as the filter and CDB export do.
void BM_FullDecode(benchmark::State& state) {
    const auto& records = Records();
    for (auto _ : state) {
        for (const auto& bytes : records) {
            const auto record = RecordView::FromBytes(bytes);
            const UrbView urb = record->Urb(kLayout);
            const std::uint16_t function = urb.Function().value_or(0xFFFF);
            benchmark::DoNotOptimize(UrbFunctionName(function));
            benchmark::DoNotOptimize(UsbdStatusName(urb.Get<UrbField::Status>().value_or(0)));
            benchmark::DoNotOptimize(UrbGroupMask(function));
            benchmark::DoNotOptimize(BuildSetupPacket(*record, kLayout, true));
            // Only records classified as CBWs go on to parsing. A block that fails ParseCbw is
            // skipped without decoding its CDB.
            if (ClassifyBulkOnly(*record, kBulkOnly, false, 0) == BulkOnlyKind::Cbw) {
                if (const auto cbw = ParseCbw(record->Data()))
                    benchmark::DoNotOptimize(DecodeCdb(cbw->CBWCB));
            }
        }
    }
    SetRate(state, "records", records.size());
}
BENCHMARK(BM_FullDecode);

// The information pane's texts, built once per selected packet: allocates, for scale only.
void BM_DescribeSetupPacket(benchmark::State& state) {
    // Four fixed packets with different request-type bytes and requests give the description code
    // several cases to take. The rate counts four packets per iteration.
    const std::array<SetupPacket, 4> packets{
        SetupPacket::From(0x80, 6, 0x0200, 0, 9), SetupPacket::From(0x00, 9, 1, 0, 0),
        SetupPacket::From(0xA1, 0xFE, 0, 0, 1), SetupPacket::From(0x01, 11, 1, 2, 0)};
    for (auto _ : state) {
        for (const SetupPacket& packet : packets)
            benchmark::DoNotOptimize(DescribeSetupPacket(packet, kBulkOnly));
    }
    SetRate(state, "packets", packets.size());
}
BENCHMARK(BM_DescribeSetupPacket);

}  // namespace
}  // namespace tenrec::decode
