#pragma once
// What the two export commands share: opening the capture as the document does, progress on
// the error stream, and turning an export's result into messages and an exit status.

#include <functional>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>

#include "app/document/tenrec_doc.h"
#include "app/export_common/export_result.h"
#include "app/packet_list/text_context.h"

namespace CLI {
class App;
}

namespace tenrec::cli {

/// The arguments every export takes: FILE, -o OUT and --clock.
struct ExportArgs {
    std::string path;
    std::string outPath;
    packet_list::TimeMode mode = packet_list::TimeMode::Elapsed;
};

/// Declares FILE and -o OUT on `parser`, read into `args`.
void AddExportArguments(CLI::App& parser, ExportArgs& args);

/// Declares --clock, for exports that have time texts to switch.
void AddClockFlag(CLI::App& parser, ExportArgs& args);

/// Runs `exportFn` on the analysed capture `path` and reports its result on `err` under
/// `command`'s name; returns the exit status.
[[nodiscard]] int RunExport(
    std::string_view command, const std::string& path, const std::string& outPath, std::ostream& err,
    const std::function<exporting::ExportResult(document::CTenrecDoc&, exporting::ProgressHook)>& exportFn);

}  // namespace tenrec::cli
