/*
 * Implements info in two passes over the file. ReadCaptureFileSummary first reads the header
 * fields into the summary; on any failure it refuses with one line built by RefusalText and exit
 * 2. Otherwise the analysis that opening runs fills in the listed and valid counts and the
 * endpoint tables. When the summary read did not scan the stream itself, it also supplies the
 * valid-record count and the last cut. The combined summary is printed as text or JSON only after
 * a usable analysis.
 */
#include "app/cli/info_command.h"

#include <optional>
#include <ostream>

#include "app/cli/capture_analysis.h"
#include "app/cli/command.h"
#include "app/cli/command_line.h"
#include "app/cli/summary_format.h"
#include "app/common/error_message_text.h"
#include "app/document/capture_file_open.h"

namespace tenrec::cli {
namespace {

// Open, header-read and mapping failures use the document's own open-failure wording. Failures
// with no system error pass 0, and a failure that has no text gives an empty string.
std::string OpenMessage(document::OpenFailure failure, const std::string& path, std::uint32_t error = 0) {
    return document::OpenFailureMessage(failure, path, common::SystemErrorText(error))
        .value_or(std::string{});
}

/// Why `info` refuses a file, as one line.
std::string RefusalText(const std::string& path, const document::CaptureFileSummary& summary,
                        const document::SummaryError& error) {
    switch (error.failure) {
        case document::SummaryFailure::CannotOpen:
            return path + ": cannot open the file: " + error.reason.message();
        case document::SummaryFailure::NotAFile:
            return path + ": not a regular file";
        case document::SummaryFailure::CannotSize:
            return path + ": cannot read the file size: " + error.reason.message();
        case document::SummaryFailure::Empty:
            return OpenMessage(document::OpenFailure::Empty, path);
        case document::SummaryFailure::TooShort:
            // For example, a 100-byte file gives "PATH: not a capture data file: 100 bytes, fewer
            // than the 3920 a header needs".
            return path + ": not a capture data file: " + std::to_string(summary.fileSize) +
                   " bytes, fewer than the 3920 a header needs";
        case document::SummaryFailure::HeaderReadFailed:
            return OpenMessage(document::OpenFailure::HeaderReadFailed, path, error.systemError);
        case document::SummaryFailure::HeaderShortRead:
            return OpenMessage(document::OpenFailure::HeaderShortRead, path);
        case document::SummaryFailure::HeaderRefused:
            return path + ": not a capture data file: " +
                   std::string(document::DescribeHeaderCheck(error.headerCheck));
        case document::SummaryFailure::MappingFailed:
            return OpenMessage(document::OpenFailure::MappingFailed, path, error.systemError);
    }
    // Every enumerator returns inside the switch, so this line is reached only for a failure value
    // outside them.
    return path + ": cannot be read";
}

}  // namespace

const Command kInfoCommand{"info", "FILE.ZBu [--json]",
                           "show the header fields, the valid records and what the analysis lists", &RunInfo};

int RunInfo(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    bool json = false;
    std::string path;
    CommandLine cli(kInfoCommand);
    cli.Parser().add_option("FILE.ZBu", path, "the capture data file")->required()->type_name("");
    cli.Parser().add_flag("--json", json, "print the fields as one JSON object");
    if (const auto exit = cli.Parse(args, out, err)) return *exit;
    CaptureSummary summary;
    // The stream is scanned once, by the analysis, unless it is too long for the analysis to
    // reach its end.
    if (const auto error =
            document::ReadCaptureFileSummary(path, summary, document::StreamScan::BeyondTheAnalysis)) {
        err << RefusalText(path, summary, *error) << '\n';
        return kExitFailed;
    }
    AnalysisSummary& analysis = summary.analysis;
    // The callback writes straight into summary through the captured references, so the results
    // are in place when the callback returns.
    const AnalysisOutcome outcome = AnalyseCapture(path, [&summary, &analysis](document::CTenrecDoc& doc) {
        analysis.listedCount = doc.RowCount();
        analysis.validCount = doc.Index().ValidCount();
        // When streamScanned is false, the analysis's count and the size of its last cut record
        // stand in for the stream scan's. A cut is copied only when LastRecordCut reports one.
        if (!summary.streamScanned) {
            summary.validRecords = analysis.validCount;
            if (const auto cut = doc.LastRecordCut()) summary.lastRecordCutTo = cut->recordSize;
        }
        // Only the first UsedCount() entries are copied, since Entries() can hold more slots than
        // the table uses.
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
    // Nothing reaches out unless both the summary read and the analysis succeeded.
    out << (json ? SummaryJson(summary) : SummaryText(path, summary));
    return kExitOk;
}

}  // namespace tenrec::cli
