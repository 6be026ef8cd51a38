#include "app/cli/info_command.h"

#include <optional>
#include <ostream>

#include "app/cli/capture_analysis.h"
#include "app/cli/capture_file_reader.h"
#include "app/cli/command.h"
#include "app/cli/summary_format.h"

namespace tenrec::cli {

int RunInfo(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    bool json = false;
    std::optional<std::string> path;
    for (const std::string& arg : args) {
        if (arg == "--json") {
            json = true;
        } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
            err << "tenrec-cli info: unknown option '" << arg
                << "'\nusage: tenrec-cli info FILE.ZBu [--json]\n";
            return kExitUsage;
        } else if (path) {
            err << "tenrec-cli info: one file at a time\nusage: tenrec-cli info FILE.ZBu [--json]\n";
            return kExitUsage;
        } else {
            path = arg;
        }
    }
    if (!path) {
        err << "tenrec-cli info: no capture file given\nusage: tenrec-cli info FILE.ZBu [--json]\n";
        return kExitUsage;
    }

    CaptureReadResult result = ReadCaptureFile(*path);
    if (!result.summary) {
        err << result.error << '\n';
        return kExitFailed;
    }
    AnalysisSummary& analysis = result.summary->analysis;
    const AnalysisOutcome outcome = AnalyseCapture(*path, [&analysis](document::CTenrecDoc& doc) {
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
        if (outcome.messages.empty()) err << *path << ": the capture cannot be analysed\n";
        return kExitFailed;
    }
    out << (json ? SummaryJson(*result.summary) : SummaryText(*path, *result.summary));
    return kExitOk;
}

}  // namespace tenrec::cli
