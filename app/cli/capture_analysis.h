#pragma once
// Runs the application's own open and analysis on a capture data file for the commands:
// a working copy in a private folder, the analysis with the filter the file's header
// carries, and the document's messages collected as texts.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/document/tenrec_doc.h"

namespace tenrec::cli {

/// What happened to an analysed capture.
struct AnalysisOutcome {
    bool usable = false;                // the data file opened and its analysis finished
    std::uint32_t resultCode = 0;       // the analysis' result code
    std::vector<std::string> messages;  // message boxes the document showed, in order
};

/// Opens `path` as the application does and, when its analysis has finished, calls `use`
/// with the document before it closes. The temporary files live in a folder of this run
/// inside the application's temporary folder, so a running application's index files are
/// not touched, and are gone on return.
[[nodiscard]] AnalysisOutcome AnalyseCapture(const std::string& path,
                                             const std::function<void(document::CTenrecDoc&)>& use);

/// The messages as lines for the error output (control characters as in the boxes).
[[nodiscard]] std::string MessageLines(const std::vector<std::string>& messages);

}  // namespace tenrec::cli
