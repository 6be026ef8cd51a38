#pragma once
// The file commands that write or read other formats: the two CSV exports, pcap export and
// pcap import. Each asks for its file, runs with progress that can be cancelled, and reports
// its outcome in a message box.

#include <QWidget>
#include <filesystem>
#include <optional>

#include "app/document/tenrec_doc.h"
#include "app/packet_list/text_context.h"

namespace tenrec::ui {

/// 32861: packet information CSV.
void ExportPacketCsvCommand(QWidget* parent, document::CTenrecDoc& doc, packet_list::TimeMode timeMode);

/// 32862: Bulk-Only CDB log CSV (its option dialog first).
void ExportCdbCsvCommand(QWidget* parent, document::CTenrecDoc& doc, packet_list::TimeMode timeMode);

/// "Export pcap...": the open capture as a USBPcap pcap file.
void ExportPcapCommand(QWidget* parent, document::CTenrecDoc& doc);

/// "Import pcap...": asks for a pcap or pcapng file (gzip-compressed too) and converts it into a
/// capture data file in `tempFolder`. The file to open, or nothing when cancelled or failed
/// (the failure already shown).
[[nodiscard]] std::optional<std::filesystem::path> ImportPcapCommand(QWidget* parent,
                                                                     const std::filesystem::path& tempFolder);

}  // namespace tenrec::ui
