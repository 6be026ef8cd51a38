#include "app/cli/info_command.h"

#include <optional>
#include <ostream>

#include "app/cli/capture_analysis.h"
#include "app/cli/capture_file_reader.h"
#include "app/cli/command.h"
#include "app/cli/command_line.h"
#include "app/cli/summary_format.h"

namespace tenrec::cli {

const Command kInfoCommand{"info", "FILE.ZBu [--json]",
                           "show the header fields, the valid records and what the analysis lists", &RunInfo};

int RunInfo(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    bool json = false;
    std::string path;
    CommandLine cli(kInfoCommand);
    cli.Parser().add_option("FILE.ZBu", path, "the capture data file")->required()->type_name("");
    cli.Parser().add_flag("--json", json, "print the fields as one JSON object");
    if (const auto exit = cli.Parse(args, out, err)) return *exit;
    CaptureReadResult result = ReadCaptureFile(path);
    if (!result.summary) {
        err << result.error << '\n';
        return kExitFailed;
    }
    AnalysisSummary& analysis = result.summary->analysis;
    const AnalysisOutcome outcome = AnalyseCapture(path, [&analysis](document::CTenrecDoc& doc) {
        analysis.listedCount = doc.RowCount();
        analysis.validCount = doc.Index().ValidCount();
        const auto used = [](const document::EndpointTable& table) {
            const auto& entries = table.Entries();
            return std::vector<document::EndpointEntry>(
                entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(table.UsedCount()));
        };
        analysis.endpoints = used(doc.Index().AllEndpoints());
        analysis.listedEndpoints = used(doc.Index().ListedEndpoints());
    });
    err << MessageLines(outcome.messages);
    if (!outcome.usable) {
        if (outcome.messages.empty()) err << path << ": the capture cannot be analysed\n";
        return kExitFailed;
    }
    out << (json ? SummaryJson(*result.summary) : SummaryText(path, *result.summary));
    return kExitOk;
}

}  // namespace tenrec::cli
