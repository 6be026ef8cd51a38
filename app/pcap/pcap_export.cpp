/*
 * Writes the document's rows as a USBPcap pcap file. The writer is created with link type 249 and
 * a 1 MiB snap length. Each row's record is read through one shared sweep, built into a reused
 * packet buffer and written with the start time plus its TimeStamp. A write failure closes the
 * writer and returns a failure result. A cancel also closes it and reports the lines written so
 * far.
 */
#include "app/pcap/pcap_export.h"

#include <vector>

#include "app/decode/record_view.h"
#include "app/document/packet_access.h"
#include "app/pcap/pcap_file_writer.h"
#include "app/pcap/usbpcap_format.h"
#include "app/pcap/usbpcap_packet.h"

namespace tenrec::pcap {

exporting::ExportResult ExportPcap(document::CTenrecDoc& doc, const std::filesystem::path& path,
                                   const PcapExportOptions& options, exporting::ProgressHook progress) {
    using exporting::ExportResult;
    const std::uint32_t rows = doc.RowCount();
    if (rows == 0) return {ExportResult::Status::NothingToList, 0, std::nullopt};

    PcapFileWriter writer;
    if (const auto failure = writer.Create(path, kLinkTypeUsbPcap, kExportSnapLen)) {
        return exporting::CreateFailedResult(*failure, path, writer.File().ErrorCode());
    }

    const document::CaptureInfo& info = doc.Info();
    const decode::UrbLayout layout = info.x64Layout ? decode::UrbLayout::Bits64 : decode::UrbLayout::Bits32;
    // A header without a start time gives time stamps counted from the epoch.
    const std::int64_t start =
        StartTimeMicroseconds(info.monitorStartTime, options.startTimeZone).value_or(0);

    std::vector<std::uint8_t> packet;
    // 64 KiB up front; a larger record grows the vector, and clear() keeps that capacity for later
    // rows.
    packet.reserve(1 << 16);
    ExportResult result;
    // The rows are walked in order: their records come through one buffer read from the file.
    document::PacketSweep sweep;
    for (std::uint32_t row = 0; row < rows; ++row) {
        progress.Report(row, rows);
        if (progress.Cancelled()) {
            if (!writer.Close()) return exporting::WriteFailedResult(writer.File());
            return {ExportResult::Status::Cancelled, result.lines, std::nullopt};
        }
        const document::SweptPacket found = doc.SweepPacket(row, sweep);
        // The first row without a record ends the walk, so no row after it is written.
        if (!found.Found()) break;
        // Unusable or undecodable records are skipped and do not count in lines.
        if (!document::IsUsableRecord(found.record)) continue;
        const auto record = decode::RecordView::FromBytes(found.record);
        if (!record) continue;
        packet.clear();
        // The row stands in when the sweep gives no packet number. It only shapes the irpId of
        // records whose SequenceNo is 0.
        const std::uint64_t irpId = IrpIdOf(record->Header().SequenceNo, found.packetNumber.value_or(row));
        const UsbPcapPacketLengths lengths =
            AppendUsbPcapPacket(packet, *record, layout, irpId, kExportSnapLen);
        // lengths.original states the whole transfer, so a record cut by the snap length shows as
        // truncated in readers.
        if (!writer.WritePacket(PacketTime(start, record->Header().TimeStamp), packet, lengths.original)) {
            // The write error is the one reported, so the result of closing is dropped.
            static_cast<void>(writer.Close());
            return exporting::WriteFailedResult(writer.File());
        }
        ++result.lines;
    }
    // Progress reaches the end before Close, even when Close then fails.
    progress.Report(rows, rows);
    if (!writer.Close()) return exporting::WriteFailedResult(writer.File());
    return result;
}

}  // namespace tenrec::pcap
