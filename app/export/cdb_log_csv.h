#pragma once
// The Bulk-Only CDB log CSV: a header line, then one line per CBW among the listed packets,
// closed by the fields of the CSW that follows it.
#include <filesystem>

#include "app/document/tenrec_doc.h"
#include "app/export_common/export_result.h"
#include "app/packet_list/text_context.h"

namespace tenrec::exporting {

/// Whether the capture is of a Bulk-Only mass-storage device (interface class 08h, protocol 50h).
[[nodiscard]] bool IsBulkOnlyCapture(const document::CaptureInfo& info) noexcept;

/// Writes the CDB log of `doc` to `path`. `senseOption` looks for the sense data that answers
/// each REQUEST SENSE. Nothing happens for a device that is not Bulk-Only or when the document
/// lists no packet.
[[nodiscard]] ExportResult ExportCdbLogCsv(document::CTenrecDoc& doc, const std::filesystem::path& path,
                                           packet_list::TimeMode timeMode, bool senseOption,
                                           ProgressHook progress = {});

}  // namespace tenrec::exporting
