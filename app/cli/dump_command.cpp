/*
 * Implements dump, which saves the URB or transfer-data dump of one listed row. After parsing, it
 * refuses an output naming the capture before anything is read. WithSelectedRow then opens the
 * capture and selects the row. The callback checks that the panes show that row and that it has
 * something of the chosen kind. It then prepares a replacing output, checked against every file
 * the document reads, writes the bytes or text dump, and commits. Failures after parsing return
 * kExitFailed.
 */
#include "app/cli/dump_command.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <ostream>

#include "app/cli/command.h"
#include "app/cli/command_line.h"
#include "app/cli/detail_selection.h"
#include "app/cli/output_target.h"
#include "app/detail_panes/hex_dump.h"
#include "app/document/output_guard.h"

namespace tenrec::cli {
namespace {

constexpr std::string_view kCommand = "dump";

struct DumpArgs {
    std::string path;
    std::string outPath;
    // A 0-based listed row number, checked by ParseRowNumber.
    std::uint32_t row = 0;
    detail_panes::DumpKind kind = detail_panes::DumpKind::Urb;
    bool text = false;
};

/// Writes `content` to `path`; the system's reason on failure.
std::optional<std::string> WriteAll(const std::filesystem::path& path, std::string_view content) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (file) file.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (file) file.flush();
    if (file) return std::nullopt;
    const int error = errno;
    return error != 0 ? std::strerror(error) : "write error";
}

}  // namespace

const Command kDumpCommand{"dump", "FILE.ZBu --row N --urb|--data [--text] -o OUT",
                           "save the URB or transfer-data dump of listed row N as bytes or as the text dump",
                           &RunDump};

int RunDump(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    DumpArgs parsed;
    std::optional<std::uint32_t> row;
    bool urb = false;
    bool data = false;
    CommandLine cli(kDumpCommand);
    CLI::App& parser = cli.Parser();
    parser.add_option("FILE.ZBu", parsed.path, "the capture data file")->required()->type_name("");
    AddParsedOption<std::uint32_t>(parser, "--row", row, &ParseRowNumber, "N",
                                   "the listed row to select (0, 1, ...)")
        ->required();
    CLI::Option* urbFlag = parser.add_flag("--urb", urb, "save the dump of the URB");
    CLI::Option* dataFlag = parser.add_flag("--data", data, "save the dump of the transfer data");
    // Giving both flags is a parse error. Giving neither passes the parser and is refused by hand
    // just below.
    urbFlag->excludes(dataFlag);
    parser.add_flag("--text", parsed.text, "save the text dump instead of the bytes");
    parser.add_option("-o", parsed.outPath, "the file to write; replaced only when complete")
        ->required()
        ->type_name("OUT");
    if (const auto exit = cli.Parse(args, out, err)) return *exit;
    if (!urb && !data) return cli.Refuse("say which dump: --urb or --data", err);
    parsed.kind = urb ? detail_panes::DumpKind::Urb : detail_panes::DumpKind::Data;
    // --row is required, so `row` holds a value once parsing has succeeded.
    parsed.row = *row;
    // The capture is never the output, by whatever name or link: refused before it is read.
    const document::ProtectedFile input{parsed.path, "the capture read"};
    // This first check knows only the capture path. The files the opened document reads are
    // checked again in PrepareOutput below.
    if (RefuseTarget(kCommand, parsed.outPath, std::span(&input, 1), err)) return kExitFailed;

    return WithSelectedRow(
        kCommand, parsed.path, parsed.row, err,
        [&](document::CTenrecDoc& doc, const detail_panes::PaneSelection& panes) {
            const detail_panes::PanesContent& content = panes.Content();
            // The selection may show no record or a different row. Either case is refused, so no
            // other row's bytes are ever saved under this row number.
            if (!content.record || content.listIndex != parsed.row) {
                err << "tenrec-cli dump: row " << parsed.row
                    << " is not shown in the dumps; nothing written\n";
                return kExitFailed;
            }
            const decode::RecordView& view = *content.record->View();
            if (!detail_panes::DumpCanSave(view, parsed.kind)) {
                err << "tenrec-cli dump: row " << parsed.row << " (packet " << content.packetNumber
                    << ") has no " << (parsed.kind == detail_panes::DumpKind::Urb ? "URB" : "transfer data")
                    << " to save; nothing written\n";
                return kExitFailed;
            }
            const std::vector<document::ProtectedFile> inputs = document::ProtectedFilesOf(doc);
            std::optional<document::ReplacingFile> file =
                PrepareOutput(kCommand, parsed.outPath, inputs, err);
            if (!file) return kExitFailed;
            const protocol::ByteSpan bytes = detail_panes::DumpBytes(view, parsed.kind);
            // The text dump needs the packet number shown for the row, while the raw variant
            // copies the dump bytes unchanged into a string.
            const std::string dump =
                parsed.text ? detail_panes::TextDump(view, parsed.kind, content.packetNumber)
                            : std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            if (const std::optional<std::string> failure = WriteAll(file->WritePath(), dump)) {
                err << "tenrec-cli dump: writing " << parsed.outPath << " failed: " << *failure << "; "
                    << parsed.outPath << (file->InPlace() ? " may be incomplete\n" : " is as it was\n");
                return kExitFailed;
            }
            return CommitOutput(kCommand, *file, err) ? kExitOk : kExitFailed;
        });
}

}  // namespace tenrec::cli
