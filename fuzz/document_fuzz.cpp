// Fuzzes what opening an untrusted capture file in the window runs: the file opened as the
// document (working copy, header, analysis), listed with the stored filter and again with it
// switched, every listed packet read back with every cell text of the list, both lines of the
// two CSV exports, the other half of each transfer, and the walks past each CBW to its sense
// data and data stage; then (for half the inputs) both exports written whole.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/decode/bulk_only.h"
#include "app/decode/record_view.h"
#include "app/document/tenrec_doc.h"
#include "app/export/cdb_log_csv.h"
#include "app/export/cdb_log_line.h"
#include "app/export/packet_csv.h"
#include "app/packet_list/list_columns.h"
#include "app/packet_list/record_cells.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_temp.h"

namespace {

using namespace tenrec;
using fuzz::Check;

// Rows read one by one per listing: enough for every path, bounded per input.
constexpr std::uint32_t kMaxRowsWalked = 512;
// The sense data lengths the CDB log export looks for.
constexpr std::uint32_t kSenseSearchLength = 252;

class SilentSink : public document::DocumentSink {
public:
    bool Post(document::AppMessage, std::uintptr_t, std::intptr_t) override { return true; }
    bool PostStatusText(std::string_view, std::uint32_t) override { return true; }
    void ShowMessage(const document::UserMessage&) override {}
};

void WalkBulkOnly(document::CTenrecDoc& doc, std::uint32_t row, const decode::RecordView& view,
                  const packet_list::ListTextContext& context, std::string& line) {
    const document::CaptureInfo& info = doc.Info();
    const decode::InterfaceCodes device{info.identity.interfaceClass, info.identity.interfaceProtocol};
    switch (decode::ClassifyBulkOnly(view, device, false, 0)) {
        case decode::BulkOnlyKind::Cbw: {
            // A CBW cut short at the end of the stream is classified but cannot be parsed.
            const auto cbw = decode::ParseCbw(view.Data());
            if (!cbw) return;
            exporting::AppendCbwFields(line, view.Header().SequenceNo, view.Header().TimeStamp, *cbw,
                                       context);
            (void)exporting::WantsSenseData(*cbw);
            line += exporting::SenseText(doc.FindSenseData(row, kSenseSearchLength));
            std::array<std::uint8_t, exporting::kCdbLogDataBytes> data{};
            if (const auto n = doc.GetDataStage(row, data)) {
                Check(*n <= data.size(), "the data stage fits the buffer it was copied into");
                line += exporting::DataStageText(std::span(data).first(*n), cbw->dCBWDataTransferLength);
            }
            return;
        }
        case decode::BulkOnlyKind::Csw: {
            if (const auto csw = decode::ParseCsw(view.Data())) exporting::AppendCswFields(line, *csw);
            return;
        }
        case decode::BulkOnlyKind::CbwOfOtherLun:
        case decode::BulkOnlyKind::Neither:
            return;
    }
}

void WalkRows(document::CTenrecDoc& doc) {
    const document::CaptureInfo& info = doc.Info();
    const auto elapsed = packet_list::TextContextOf(info, packet_list::TimeMode::Elapsed);
    const auto clock = packet_list::TextContextOf(info, packet_list::TimeMode::Clock);
    const std::uint32_t dataLimit = exporting::PacketCsvDataLimit(info);
    const std::uint32_t rows = doc.RowCount();
    std::string text;
    for (std::uint32_t row = 0; row < rows && row < kMaxRowsWalked; ++row) {
        const document::Packet packet = doc.GetPacket(row, document::ViewSlot::List);
        if (!packet.Found()) continue;
        Check(packet.packetNumber.has_value(), "a found packet has its packet number");
        const auto view = decode::RecordView::FromBytes(packet.record);
        Check(view.has_value(), "a found packet holds a whole record header");
        text.clear();
        for (std::size_t c = 0; c < packet_list::kColumnCount; ++c) {
            packet_list::AppendRecordCell(text, static_cast<packet_list::ListColumn>(c), *view,
                                          *packet.packetNumber, elapsed);
        }
        packet_list::AppendRecordCell(text, packet_list::ListColumn::Time, *view, *packet.packetNumber,
                                      clock);
        exporting::AppendPacketCsvLine(text, *view, *packet.packetNumber, elapsed, dataLimit);
        if (const auto other = doc.FindCorrespondingPacket(row)) {
            Check(*other < rows, "the other half of a transfer is a listed row");
        }
        WalkBulkOnly(doc, row, *view, clock, text);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto& folder = fuzz::FuzzTempFolder();
    const auto input = folder / "input.ZBu";
    if (!fuzz::WriteFile(input, data, size)) return 0;

    SilentSink sink;
    document::CTenrecDoc doc(sink, folder);
    if (!doc.OpenDocument(input)) return 0;
    doc.StopWorkerThreads();
    WalkRows(doc);

    if (doc.HasDataFile()) {
        document::FilterSettings& filter = doc.MutableInfo().settings.Filter;
        filter.FilterEnabled = filter.FilterEnabled == 1 ? 0 : 1;
        if (doc.ApplyFilter()) doc.StopWorkerThreads();
        WalkRows(doc);
    }

    // The whole exports cost four times the rest: they run for the inputs whose last byte is
    // odd, so the fuzzer spends most of its time on the reading above.
    if (size == 0 || (data[size - 1] & 1) == 0) return 0;
    (void)exporting::ExportPacketCsv(doc, folder / "packets.csv", packet_list::TimeMode::Elapsed);
    (void)exporting::ExportCdbLogCsv(doc, folder / "cdb.csv", packet_list::TimeMode::Clock, true);
    return 0;
}
