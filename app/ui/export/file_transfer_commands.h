#pragma once
// The file commands that write or read other formats: the two CSV exports, pcap export and
// pcap import. Each asks for its file, runs with progress that can be cancelled, and reports
// its outcome in a message box.

#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "app/document/document_sink.h"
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

/// Which file a command asks for.
enum class TransferFile : std::uint8_t {
    CsvToWrite,       // save dialog, "CSV File (*.csv)"
    PcapToWrite,      // save dialog, "pcap File (*.pcap)"
    CaptureToImport,  // open dialog, pcap and pcapng files, also gzip-compressed
};

/// How the commands meet the user. A member that is set replaces the standard dialog: tests
/// answer for the user, a frame may show messages its own way.
struct TransferUi {
    /// The save dialog (overwrite confirmed) or the open dialog; nothing when cancelled.
    std::function<std::optional<std::filesystem::path>(QWidget* parent, TransferFile file)> askFile;
    /// DlgCdbCsvSetting starting from `senseOption`: the option chosen, nothing when cancelled.
    std::function<std::optional<bool>(QWidget* parent, bool senseOption)> askCdbOption;
    /// A message box.
    std::function<void(QWidget* parent, const document::UserMessage& message)> showMessage;
};

/// The dialogs the commands use from now on; members left empty use the standard ones.
void SetTransferUi(TransferUi ui);

}  // namespace tenrec::ui
