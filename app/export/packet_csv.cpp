#include "app/export/packet_csv.h"

#include "app/document/packet_access.h"
#include "app/packet_list/record_cells.h"
#include "protocol/capture_record.h"

namespace tenrec::exporting {
namespace {

using packet_list::ListColumn;

// Rows are read in list order but their records lie where the index says, so the processor
// cannot fetch ahead by itself: the export asks for the first bytes of the record this many
// rows ahead (most records fit in them).
constexpr std::uint32_t kPrefetchRows = 32;
constexpr std::size_t kPrefetchBytes = 256;

void PrefetchRecord(const document::CTenrecDoc& doc, std::optional<document::IndexEntry> entry) {
    if (entry) doc.PrefetchRecord(entry->offset, kPrefetchBytes);
}

// Appends a field's text between double quotes, or nothing when the text is empty.
void AppendQuotedCell(std::string& out, ListColumn column, const decode::RecordView& record,
                      std::uint32_t packetNumber, const packet_list::ListTextContext& context,
                      std::size_t dataLimit) {
    const std::size_t start = out.size();
    out.push_back('"');
    packet_list::AppendRecordCell(out, column, record, packetNumber, context, dataLimit);
    if (out.size() == start + 1) {
        out.resize(start);
        return;
    }
    out.push_back('"');
}

}  // namespace

void AppendPacketCsvLine(std::string& out, const decode::RecordView& record, std::uint32_t packetNumber,
                         const packet_list::ListTextContext& context, std::size_t dataLimit) {
    const auto plain = [&](ListColumn column) {
        packet_list::AppendRecordCell(out, column, record, packetNumber, context, dataLimit);
    };
    const auto quoted = [&](ListColumn column) {
        AppendQuotedCell(out, column, record, packetNumber, context, dataLimit);
    };
    quoted(ListColumn::Packet);  // never empty
    out += ", ";
    plain(ListColumn::SeqNo);
    out += ", ";
    quoted(ListColumn::ReqComp);
    out += ", ";
    plain(ListColumn::Time);
    out += ',';
    quoted(ListColumn::UrbFunction);
    out += ',';
    quoted(ListColumn::UrbStatus);
    out += ',';
    quoted(ListColumn::Endpoint);
    out += ',';
    quoted(ListColumn::SetupPkt);
    out += ',';
    plain(ListColumn::XferCount);
    out += ", ";
    quoted(ListColumn::XferInOut);
    out += ',';
    quoted(ListColumn::XferData);
    out += "\r\n";
}

std::uint32_t PacketCsvDataLimit(const document::CaptureInfo& info) noexcept {
    if (info.csv.mode == document::kCsvModeDataLogSize) return info.settings.Monitor.DataLogSize;
    return info.csv.limit;
}

ExportResult ExportPacketCsv(document::CTenrecDoc& doc, const std::filesystem::path& path,
                             packet_list::TimeMode timeMode, ProgressHook progress) {
    const std::uint32_t rows = doc.RowCount();
    if (rows == 0) return {ExportResult::Status::NothingToList, 0, std::nullopt};

    CsvFile file;
    if (const auto failure = file.Create(path)) return CreateFailedResult(*failure, path, file.ErrorCode());

    const packet_list::ListTextContext context = packet_list::TextContextOf(doc.Info(), timeMode);
    const std::size_t dataLimit = PacketCsvDataLimit(doc.Info());
    std::string line;
    line.reserve(256 + 3 * std::min<std::size_t>(dataLimit, 1 << 16));
    ExportResult result;
    for (std::uint32_t row = 0; row < rows; ++row) {
        progress.Report(row, rows);
        if (progress.Cancelled()) return CancelledResult(file, result.lines);
        if (row + kPrefetchRows < rows) PrefetchRecord(doc, doc.ListEntry(row + kPrefetchRows));
        const document::Packet packet = doc.GetPacket(row, document::ViewSlot::Search);
        if (!packet.Found()) break;
        if (!document::IsUsableRecord(packet.record)) continue;
        const auto record = decode::RecordView::FromBytes(packet.record);
        if (!record) continue;
        line.clear();
        AppendPacketCsvLine(line, *record, packet.packetNumber.value_or(0), context, dataLimit);
        if (!file.Write(line)) {
            static_cast<void>(file.Close());
            return WriteFailedResult(file);
        }
        ++result.lines;
    }
    progress.Report(rows, rows);
    if (!file.Close()) return WriteFailedResult(file);
    return result;
}

}  // namespace tenrec::exporting
