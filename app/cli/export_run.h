#pragma once
// What the two export commands share: opening the capture as the document does, progress on
// the error stream, and turning an export's result into messages and an exit status.

#include <functional>
#include <iosfwd>
#include <string>

#include "app/document/tenrec_doc.h"
#include "app/export/csv_file.h"

namespace tenrec::cli {

/// Runs `exportFn` on the analysed capture `path` and reports its result on `err` under
/// `command`'s name; returns the exit status.
[[nodiscard]] int RunExport(
    std::string_view command, const std::string& path, const std::string& outPath, std::ostream& err,
    const std::function<exporting::ExportResult(document::CTenrecDoc&, exporting::ProgressHook)>& exportFn);

}  // namespace tenrec::cli
