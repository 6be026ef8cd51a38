#pragma once
// The packet information CSV: one line per listed packet with the packet list's texts.
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "app/document/tenrec_doc.h"
#include "app/export/packet_csv_line.h"
#include "app/export_common/export_result.h"
#include "app/packet_list/text_context.h"

namespace tenrec::exporting {

/// How many data bytes the export writes per packet: the capture's CSV limit, or its per-URB
/// data limit in CsvDataMode 1.
[[nodiscard]] std::uint32_t PacketCsvDataLimit(const document::CaptureInfo& info) noexcept;

/// Writes the listed packets of `doc` to `path` in list order, stopping at the first row
/// without a record and leaving out records that are not usable. Nothing happens when the
/// document lists no packet.
[[nodiscard]] ExportResult ExportPacketCsv(document::CTenrecDoc& doc, const std::filesystem::path& path,
                                           packet_list::TimeMode timeMode, ProgressHook progress = {});

}  // namespace tenrec::exporting
