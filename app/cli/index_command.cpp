#include "app/cli/index_command.h"

#include <optional>
#include <ostream>

#include "app/cli/capture_analysis.h"
#include "app/cli/command.h"
#include "protocol/capture_record.h"
#include "protocol/little_endian.h"

namespace tenrec::cli {
namespace {

constexpr const char* kUsage = "usage: tenrec-cli index FILE.ZBu [--dump]\n";

/// RecordSize of the record at the entry's offset, when its header is there.
std::optional<std::uint32_t> StoredRecordSize(const document::CTenrecDoc& doc,
                                              const document::IndexEntry& entry) {
    const auto header = doc.MapRecord(entry.offset, protocol::kPacketHeaderSize, document::ViewSlot::List);
    if (header.size() < protocol::kPacketHeaderSize) return std::nullopt;
    return protocol::LoadLe<std::uint32_t>(header.data() + protocol::kRecordSizeOffset);
}

void DumpRows(document::CTenrecDoc& doc, std::ostream& out) {
    const std::uint32_t rows = doc.RowCount();
    for (std::uint32_t row = 0; row < rows; ++row) {
        const std::optional<document::IndexEntry> entry = doc.ListEntry(row);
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

int RunIndex(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    bool dump = false;
    std::optional<std::string> path;
    for (const std::string& arg : args) {
        if (arg == "--dump") {
            dump = true;
        } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
            err << "tenrec-cli index: unknown option '" << arg << "'\n" << kUsage;
            return kExitUsage;
        } else if (path) {
            err << "tenrec-cli index: one file at a time\n" << kUsage;
            return kExitUsage;
        } else {
            path = arg;
        }
    }
    if (!path) {
        err << "tenrec-cli index: no capture file given\n" << kUsage;
        return kExitUsage;
    }

    const AnalysisOutcome outcome = AnalyseCapture(*path, [&](document::CTenrecDoc& doc) {
        if (dump) {
            DumpRows(doc, out);
            return;
        }
        out << "listed count: " << doc.RowCount() << "\nvalid records: " << doc.Index().ValidCount() << '\n';
    });
    err << MessageLines(outcome.messages);
    if (outcome.usable) return kExitOk;
    if (outcome.messages.empty()) err << *path << ": not a capture data file\n";
    return kExitFailed;
}

}  // namespace tenrec::cli
