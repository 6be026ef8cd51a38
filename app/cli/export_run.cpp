/*
 * Holds what the export commands share. The -o target is checked against the capture path before
 * reading, and against the document's own files once analysed. The export function runs inside
 * AnalyseCapture, and large exports report progress on the error stream. The result status is
 * turned into messages and an exit code, kExitOk only for Written.
 */
#include "app/cli/export_run.h"

#include <CLI/CLI.hpp>
#include <ostream>

#include "app/cli/capture_analysis.h"
#include "app/cli/command.h"
#include "app/cli/output_target.h"

namespace tenrec::cli {
namespace {

// Progress only for exports long enough to be waited for.
constexpr std::uint32_t kProgressRows = 1u << 17;

// Called through ProgressHook with the error stream as context. Totals below 2^17 rows print
// nothing.
void ReportProgress(void* context, std::uint32_t done, std::uint32_t total) {
    if (total < kProgressRows) return;
    auto& err = *static_cast<std::ostream*>(context);
    // "\r" rewrites one line, and a newline is added only on the final call, when done equals
    // total.
    err << "\rexported " << done << " of " << total << " rows" << (done == total ? "\n" : "") << std::flush;
}

}  // namespace

void AddExportArguments(CLI::App& parser, ExportArgs& args) {
    parser.add_option("FILE.ZBu", args.path, "the capture data file")->required()->type_name("");
    parser.add_option("-o", args.outPath, "the file to write; replaced only when complete")
        ->required()
        ->type_name("OUT");
}

void AddClockFlag(CLI::App& parser, ExportArgs& args) {
    parser.add_flag_callback(
        "--clock", [&args] { args.mode = packet_list::TimeMode::Clock; },
        "times as time of day instead of elapsed since the first packet");
}

int RunExport(
    std::string_view command, const std::string& path, const std::string& outPath, std::ostream& err,
    const std::function<exporting::ExportResult(document::CTenrecDoc&, exporting::ProgressHook)>& exportFn) {
    // The capture is never the output, by whatever name or link: refused before it is read.
    const document::ProtectedFile input{path, "the capture read"};
    // Refused here before the capture is read, so a wrong -o never costs an analysis.
    if (RefuseTarget(command, outPath, std::span(&input, 1), err)) return kExitFailed;
    std::optional<exporting::ExportResult> result;
    std::optional<std::string> refusal;
    const AnalysisOutcome outcome = AnalyseCapture(path, [&](document::CTenrecDoc& doc) {
        // The document's protected files are known only once it is open. A refusal there skips the
        // export and leaves `result` empty.
        refusal = document::RefuseOutputTarget(outPath, document::ProtectedFilesOf(doc));
        if (!refusal) result = exportFn(doc, exporting::ProgressHook{&ReportProgress, &err});
    });
    // Analysis messages are printed first, whatever follows.
    err << MessageLines(outcome.messages);
    if (refusal) {
        err << "tenrec-cli " << command << ": " << *refusal << '\n';
        return kExitFailed;
    }
    // The generic line is printed only when analysis gave no message of its own, so failures are
    // not reported twice.
    if (!outcome.usable || !result) {
        if (outcome.messages.empty()) err << path << ": the capture cannot be analysed\n";
        return kExitFailed;
    }
    if (result->message) err << result->message->text << '\n';
    using Status = exporting::ExportResult::Status;
    switch (result->status) {
        case Status::Written:
            return kExitOk;
        case Status::NothingToList:
            err << "tenrec-cli " << command << ": " << path << " lists no packet; nothing written\n";
            return kExitFailed;
        case Status::NotBulkOnly:
            err << "tenrec-cli " << command << ": " << path
                << " is not a capture of a Bulk-Only mass-storage device (interface class 08h, protocol 50h);"
                   " nothing written\n";
            return kExitFailed;
        case Status::CreateFailed:
            // When the result carries a message, it has already been printed above, so the generic
            // line is left out.
            if (!result->message) err << "tenrec-cli " << command << ": cannot create " << outPath << '\n';
            return kExitFailed;
        case Status::WriteFailed:
            err << "tenrec-cli " << command << ": writing " << outPath << " failed; ";
            // targetUnchanged separates an untouched OUT from one that keeps the lines written
            // whole so far.
            if (result->targetUnchanged) {
                err << outPath << " is as it was\n";
            } else {
                err << "the " << result->lines << " lines written whole are kept\n";
            }
            return kExitFailed;
        case Status::Cancelled:
            err << "tenrec-cli " << command << ": " << outPath << " stopped after " << result->lines
                << " lines\n";
            return kExitFailed;
    }
    // Reached only for a status value the switch does not name.
    return kExitFailed;
}

}  // namespace tenrec::cli
