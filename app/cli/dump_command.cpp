#include "app/cli/dump_command.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <ostream>

#include "app/cli/command.h"
#include "app/cli/detail_selection.h"
#include "app/cli/output_target.h"
#include "app/detail_panes/hex_dump.h"
#include "app/document/output_guard.h"

namespace tenrec::cli {
namespace {

constexpr std::string_view kCommand = "dump";
constexpr std::string_view kUsage = "usage: tenrec-cli dump FILE.ZBu --row N --urb|--data [--text] -o OUT\n";

int Usage(std::ostream& err, std::string_view problem) {
    err << "tenrec-cli dump: " << problem << '\n' << kUsage;
    return kExitUsage;
}

struct DumpArgs {
    std::string path;
    std::string outPath;
    std::uint32_t row = 0;
    detail_panes::DumpKind kind = detail_panes::DumpKind::Urb;
    bool text = false;
};

std::optional<DumpArgs> Parse(std::span<const std::string> args, std::string& problem) {
    std::optional<std::string> path;
    std::optional<std::string> outPath;
    std::optional<std::uint32_t> row;
    std::optional<detail_panes::DumpKind> kind;
    DumpArgs parsed;
    for (std::size_t i = 0; i < args.size() && problem.empty(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-o" || arg == "--row") {
            if (i + 1 >= args.size()) {
                problem = arg == "-o" ? "-o needs a file name" : "--row needs a listed row number";
            } else if (arg == "-o") {
                if (outPath) problem = "one output file at a time";
                outPath = args[++i];
            } else {
                if (row) problem = "one row at a time";
                row = ParseRowNumber(args[++i], problem);
            }
        } else if (arg == "--urb" || arg == "--data") {
            const auto wanted = arg == "--urb" ? detail_panes::DumpKind::Urb : detail_panes::DumpKind::Data;
            if (kind && *kind != wanted) problem = "--urb and --data exclude each other";
            kind = wanted;
        } else if (arg == "--text") {
            parsed.text = true;
        } else if (!arg.empty() && arg[0] == '-') {
            problem = "unknown option '" + arg + "'";
        } else if (path) {
            problem = "one capture file at a time";
        } else {
            path = arg;
        }
    }
    if (problem.empty()) {
        if (!path)
            problem = "no capture file given";
        else if (!row)
            problem = "no row given (--row N)";
        else if (!kind)
            problem = "say which dump: --urb or --data";
        else if (!outPath)
            problem = "no output file given (-o OUT)";
    }
    if (!problem.empty()) return std::nullopt;
    parsed.path = *path;
    parsed.outPath = *outPath;
    parsed.row = *row;
    parsed.kind = *kind;
    return parsed;
}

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

int RunDump(std::span<const std::string> args, std::ostream&, std::ostream& err) {
    std::string problem;
    const std::optional<DumpArgs> parsed = Parse(args, problem);
    if (!parsed) return Usage(err, problem);
    // The capture is never the output, by whatever name or link: refused before it is read.
    const document::ProtectedFile input{parsed->path, "the capture read"};
    if (RefuseTarget(kCommand, parsed->outPath, std::span(&input, 1), err)) return kExitFailed;

    return WithSelectedRow(
        kCommand, parsed->path, parsed->row, err,
        [&](document::CTenrecDoc& doc, const detail_panes::PaneSelection& panes) {
            const detail_panes::PanesContent& content = panes.Content();
            if (!content.record || content.listIndex != parsed->row) {
                err << "tenrec-cli dump: row " << parsed->row
                    << " is not shown in the dumps; nothing written\n";
                return kExitFailed;
            }
            const decode::RecordView& view = *content.record->View();
            if (!detail_panes::DumpCanSave(view, parsed->kind)) {
                err << "tenrec-cli dump: row " << parsed->row << " (packet " << content.packetNumber
                    << ") has no " << (parsed->kind == detail_panes::DumpKind::Urb ? "URB" : "transfer data")
                    << " to save; nothing written\n";
                return kExitFailed;
            }
            const std::vector<document::ProtectedFile> inputs = document::ProtectedFilesOf(doc);
            std::optional<document::ReplacingFile> file =
                PrepareOutput(kCommand, parsed->outPath, inputs, err);
            if (!file) return kExitFailed;
            const protocol::ByteSpan bytes = detail_panes::DumpBytes(view, parsed->kind);
            const std::string dump =
                parsed->text ? detail_panes::TextDump(view, parsed->kind, content.packetNumber)
                             : std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            if (const std::optional<std::string> failure = WriteAll(file->WritePath(), dump)) {
                err << "tenrec-cli dump: writing " << parsed->outPath << " failed: " << *failure << "; "
                    << parsed->outPath << (file->InPlace() ? " may be incomplete\n" : " is as it was\n");
                return kExitFailed;
            }
            return CommitOutput(kCommand, *file, err) ? kExitOk : kExitFailed;
        });
}

}  // namespace tenrec::cli
