#include "app/export/packet_csv.h"

#include "app/document/packet_access.h"
#include "app/packet_list/record_cells.h"
#include "protocol/capture_record.h"

namespace tenrec::exporting {
namespace {

using packet_list::ListColumn;

// Appends a field's text between double quotes, or nothing when the text is empty.
void AppendQuotedCell(std::string& out, ListColumn column, const decode::RecordView& record,
                      std::uint32_t packetNumber, const packet_list::ListTextContext& context,
                      std::size_t dataLimit) {
    const std::size_t start = out.size();
    out.push_back('"');
    packet_list::AppendRecordCell(out, column, record, packetNumber, context, dataLimit);
    if (out.size() == start + 1) {
        out.pop_back();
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
    // Separators go in a character at a time: appending a string is a call into the library
    // and a copy, several times dearer than a character for texts this short.
    const auto separator = [&out](bool space) {
        out.push_back(',');
        if (space) out.push_back(' ');
    };
    quoted(ListColumn::Packet);  // never empty
    separator(true);
    plain(ListColumn::SeqNo);
    separator(true);
    quoted(ListColumn::ReqComp);
    separator(true);
    plain(ListColumn::Time);
    separator(false);
    quoted(ListColumn::UrbFunction);
    separator(false);
    quoted(ListColumn::UrbStatus);
    separator(false);
    quoted(ListColumn::Endpoint);
    separator(false);
    quoted(ListColumn::SetupPkt);
    separator(false);
    plain(ListColumn::XferCount);
    separator(true);
    quoted(ListColumn::XferInOut);
    separator(false);
    quoted(ListColumn::XferData);
    out.push_back('\r');
    out.push_back('\n');
}

std::uint32_t PacketCsvDataLimit(const document::CaptureInfo& info) noexcept {
    if (info.csv.mode == document::kCsvModeDataLogSize) return info.settings.Monitor.DataLogSize;
    return info.csv.limit;
}

ExportResult ExportPacketCsv(document::CTenrecDoc& doc, const std::filesystem::path& path,
                             packet_list::TimeMode timeMode, ProgressHook progress) {
    const std::uint32_t rows = doc.RowCount();
    if (rows == 0) return {ExportResult::Status::NothingToList, 0, std::nullopt};

    ExportFile file;
    if (const auto failure = file.Create(path)) return CreateFailedResult(*failure, path, file.ErrorCode());

    const packet_list::ListTextContext context = packet_list::TextContextOf(doc.Info(), timeMode);
    const std::size_t dataLimit = PacketCsvDataLimit(doc.Info());
    std::string line;
    line.reserve(256 + 3 * std::min<std::size_t>(dataLimit, 1 << 16));
    ExportResult result;
    // The rows are walked in order: their records come through one buffer read from the file.
    document::PacketSweep sweep;
    for (std::uint32_t row = 0; row < rows; ++row) {
        progress.Report(row, rows);
        if (progress.Cancelled()) return CancelledResult(file, result.lines);
        const document::SweptPacket packet = doc.SweepPacket(row, sweep);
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
