/*
 * Writes a CSV of Bulk-Only mass-storage traffic by sweeping the document's rows in order. Each
 * CBW opens a line holding its command fields, optional sense text and a data-stage preview, and a
 * following CSW appends its status and residue. The line is built in one string and flushed by
 * endLine when the next CBW arrives, on a cancel, or at the end. Outcomes for creation, write
 * failure and cancel come from the shared ExportResult helpers.
 */
#include "app/export/cdb_log_csv.h"

#include <algorithm>
#include <array>
#include <string>

#include "app/decode/bulk_only.h"
#include "app/decode/scsi.h"
#include "app/export/cdb_log_line.h"

namespace tenrec::exporting {
namespace {

decode::InterfaceCodes CodesOf(const document::CaptureInfo& info) noexcept {
    return {info.identity.interfaceClass, info.identity.interfaceProtocol};
}

}  // namespace

bool IsBulkOnlyCapture(const document::CaptureInfo& info) noexcept {
    return decode::IsBulkOnlyDevice(CodesOf(info));
}

ExportResult ExportCdbLogCsv(document::CTenrecDoc& doc, const std::filesystem::path& path,
                             packet_list::TimeMode timeMode, bool senseOption, ProgressHook progress) {
    // These checks run before the file is created, so an unsuitable document leaves no empty file
    // behind.
    if (!IsBulkOnlyCapture(doc.Info())) return {ExportResult::Status::NotBulkOnly, 0, std::nullopt};
    const std::uint32_t rows = doc.RowCount();
    if (rows == 0) return {ExportResult::Status::NothingToList, 0, std::nullopt};

    ExportFile file;
    if (const auto failure = file.Create(path)) return CreateFailedResult(*failure, path, file.ErrorCode());

    const packet_list::ListTextContext context = packet_list::TextContextOf(doc.Info(), timeMode);
    const decode::InterfaceCodes device = CodesOf(doc.Info());
    ExportResult result;
    // On a write failure the file is closed first and the close result is ignored, so the reported
    // failure is the write's.
    const auto writeFailed = [&] {
        static_cast<void>(file.Close());
        return WriteFailedResult(file);
    };
    if (!file.Write(kCdbLogHeader)) return writeFailed();
    ++result.lines;

    std::string line;  // the open line; empty when none
    // Returns true without writing when no line is open, for example after a CBW whose data was
    // too short.
    const auto endLine = [&] {
        if (line.empty()) return true;
        line += "\r\n";
        const bool written = file.Write(line);
        line.clear();
        if (written) ++result.lines;
        return written;
    };
    // The rows are walked in order: their records come through one buffer read from the file.
    document::PacketSweep sweep;
    for (std::uint32_t row = 0; row < rows; ++row) {
        progress.Report(row, rows);
        if (progress.Cancelled()) {
            // The open line is whole up to its CBW part: it is kept, as at the end of the list.
            if (!endLine()) return writeFailed();
            return CancelledResult(file, result.lines);
        }
        const document::SweptPacket packet = doc.SweepPacket(row, sweep);
        // A row without a packet ends the walk, and the open line is still flushed after the loop.
        if (!packet.Found()) break;
        const auto record = decode::RecordView::FromBytes(packet.record);
        // Records that cannot be parsed are skipped without closing the open line.
        if (!record) continue;
        switch (decode::ClassifyBulkOnly(*record, device, false, 0)) {
            case decode::BulkOnlyKind::Cbw: {
                // A new CBW flushes the previous command's line, even when no CSW closed it.
                if (!endLine()) return writeFailed();
                // The sense and data-stage walks below read other records: keep a copy.
                std::array<std::uint8_t, decode::kCbwSize> cbwBytes{};
                const protocol::ByteSpan data = record->Data();
                // A CBW that is too short leaves no line open, so the CSW that follows it is
                // ignored.
                if (data.size() < cbwBytes.size()) break;
                std::copy_n(data.begin(), cbwBytes.size(), cbwBytes.begin());
                const std::uint64_t timeStamp = record->Header().TimeStamp;
                const auto cbw = decode::ParseCbw(cbwBytes);
                if (!cbw) break;
                AppendCbwFields(line, packet.packetNumber.value_or(0), timeStamp, *cbw, context);

                std::string sense;
                if (senseOption && WantsSenseData(*cbw)) {
                    // The CDB's decoded length is the allocation size searched for; a length that
                    // cannot be decoded gives 0.
                    const std::uint32_t allocation = decode::DecodeCdb(cbw->CBWCB).length.value_or(0);
                    sense = SenseText(doc.FindSenseData(row, allocation));
                }
                line += ',';
                AppendQuoted(line, sense);

                std::string dataText;
                // A zero transfer length has no data stage, so the data field stays empty.
                if (cbw->dCBWDataTransferLength != 0) {
                    std::array<std::uint8_t, kCdbLogDataBytes> stage{};
                    if (const auto n = doc.GetDataStage(row, stage)) {
                        dataText = DataStageText(std::span<const std::uint8_t>(stage).first(*n),
                                                 cbw->dCBWDataTransferLength);
                    }
                }
                line += ',';
                AppendQuoted(line, dataText);
                break;
            }
            case decode::BulkOnlyKind::Csw: {
                // Only a CSW after a written CBW adds fields. Since the line stays open
                // afterwards, another CSW before the next CBW would append again.
                if (line.empty()) break;
                if (const auto csw = decode::ParseCsw(record->Data())) AppendCswFields(line, *csw);
                break;
            }
            case decode::BulkOnlyKind::Neither:
            case decode::BulkOnlyKind::CbwOfOtherLun:
                break;
        }
    }
    // Progress is reported complete before the last line is flushed and the file is closed.
    progress.Report(rows, rows);
    if (!endLine()) return writeFailed();
    if (!file.Close()) return WriteFailedResult(file);
    return result;
}

}  // namespace tenrec::exporting
