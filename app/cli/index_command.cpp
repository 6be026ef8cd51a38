/*
 * Implements the index command. It reads a capture path and an optional --dump flag, then has
 * AnalyseCapture open the file the way opening does. In the callback it either prints the listed
 * and valid record counts, or prints one line per listed row instead of the counts. Each dumped
 * row takes its packet number and stream offset from the document's list entry and its record size
 * from the packet header stored at that offset. A question mark stands in for whatever cannot be
 * read.
 */
#include "app/cli/index_command.h"

#include <optional>
#include <ostream>

#include "app/cli/capture_analysis.h"
#include "app/cli/command.h"
#include "app/cli/command_line.h"
#include "protocol/capture_record.h"
#include "protocol/little_endian.h"

namespace tenrec::cli {
namespace {

/// RecordSize of the record at the entry's offset, when its header is there.
std::optional<std::uint32_t> StoredRecordSize(const document::CTenrecDoc& doc,
                                              const document::IndexEntry& entry) {
    // Only the packet header is mapped, through the List view slot. A mapping shorter than the
    // header, as near the end of the stream, gives nothing rather than a size read from too few
    // bytes.
    const auto header = doc.MapRecord(entry.offset, protocol::kPacketHeaderSize, document::ViewSlot::List);
    if (header.size() < protocol::kPacketHeaderSize) return std::nullopt;
    // RecordSize is read little-endian at its fixed header offset, so it is the size the working
    // copy holds, including after a cut.
    return protocol::LoadLe<std::uint32_t>(header.data() + protocol::kRecordSizeOffset);
}

void DumpRows(document::CTenrecDoc& doc, std::ostream& out) {
    const std::uint32_t rows = doc.RowCount();
    for (std::uint32_t row = 0; row < rows; ++row) {
        const std::optional<document::IndexEntry> entry = doc.ListEntry(row);
        // A row with no list entry still gets a line, such as "5 ? ? ?", so the printed row
        // numbers run from 0 to RowCount()-1 without gaps.
        if (!entry) {
            out << row << " ? ? ?\n";
            continue;
        }
        const std::optional<std::uint32_t> size = StoredRecordSize(doc, *entry);
        out << row << ' ' << entry->packetNumber << ' ' << entry->offset << ' ';
        if (size) {
            out << *size << '\n';
        } else {
            out << "?\n";
        }
    }
}

}  // namespace

const Command kIndexCommand{"index", "FILE.ZBu [--dump]",
                            "analyse a capture as opening it does; --dump prints every listed row",
                            &RunIndex};

int RunIndex(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    bool dump = false;
    std::string path;
    CommandLine cli(kIndexCommand);
    cli.Parser().add_option("FILE.ZBu", path, "the capture data file")->required()->type_name("");
    cli.Parser().add_flag("--dump", dump, "print ROW PACKET_NUMBER STREAM_OFFSET RECORD_SIZE per listed row");
    if (const auto exit = cli.Parse(args, out, err)) return *exit;
    const AnalysisOutcome outcome = AnalyseCapture(path, [&](document::CTenrecDoc& doc) {
        if (dump) {
            DumpRows(doc, out);
            return;
        }
        out << "listed count: " << doc.RowCount() << "\nvalid records: " << doc.Index().ValidCount() << '\n';
    });
    err << MessageLines(outcome.messages);
    if (outcome.usable) return kExitOk;
    // The fallback line is written only when an unusable analysis produced no messages, so the
    // failure exit still comes with a reason on err.
    if (outcome.messages.empty()) err << path << ": not a capture data file\n";
    return kExitFailed;
}

}  // namespace tenrec::cli
