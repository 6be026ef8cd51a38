/*
 * Writes the packet information CSV in list order. It counts the rows, creates the file and walks
 * the rows one by one, checking progress and cancel on each. Each usable record is formatted by
 * WritePacketCsvLine into one reused character buffer, and that buffer is passed to
 * ExportFile::Write. On a refused write the file is closed and the result comes from
 * WriteFailedResult. result.lines counts only the lines that Write accepted.
 */
#include "app/export/packet_csv.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "app/document/packet_access.h"
#include "protocol/capture_record.h"

namespace tenrec::exporting {

std::uint32_t PacketCsvDataLimit(const document::CaptureInfo& info) noexcept {
    // In the data-log-size CSV mode, the monitor's per-URB DataLogSize replaces the CSV limit.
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
    // The line is written in place into a buffer that grows only for a longer data field.
    std::string line(PacketCsvLineCapacity(std::min<std::size_t>(dataLimit, 64)), '\0');
    ExportResult result;
    // The rows are walked in order: their records come through one buffer read from the file.
    document::PacketSweep sweep;
    for (std::uint32_t row = 0; row < rows; ++row) {
        progress.Report(row, rows);
        if (progress.Cancelled()) return CancelledResult(file, result.lines);
        const document::SweptPacket packet = doc.SweepPacket(row, sweep);
        // The first row without a packet ends the walk, and later rows are not tried. The result
        // still reports Written.
        if (!packet.Found()) break;
        // Records that are unusable or cannot be decoded give no line, so the line count can be
        // lower than the row count.
        if (!document::IsUsableRecord(packet.record)) continue;
        const auto record = decode::RecordView::FromBytes(packet.record);
        if (!record) continue;
        // The room needed depends on the smaller of the limit and the record's data. For example,
        // with a limit of 1024 and 10 data bytes, PacketCsvLineCapacity(10) is enough. The buffer
        // only grows and never shrinks.
        const std::size_t room = PacketCsvLineCapacity(std::min(dataLimit, record->Data().size()));
        if (line.size() < room) line.resize(room);
        const char* const end =
            WritePacketCsvLine(line.data(), *record, packet.packetNumber.value_or(0), context, dataLimit);
        if (!file.Write(std::string_view(line.data(), static_cast<std::size_t>(end - line.data())))) {
            // The file is closed first so that its error code and line count are final when the
            // result is built.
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
