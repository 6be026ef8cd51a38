#include "app/cli/export_csv_command.h"

#include <optional>
#include <ostream>

#include "app/cli/command.h"
#include "app/cli/export_run.h"
#include "app/export/packet_csv.h"

namespace tenrec::cli {
namespace {

constexpr std::string_view kUsage = "usage: tenrec-cli export-csv FILE.ZBu -o OUT.csv [--clock]\n";

int Usage(std::ostream& err, std::string_view problem) {
    err << "tenrec-cli export-csv: " << problem << '\n' << kUsage;
    return kExitUsage;
}

}  // namespace

int RunExportCsv(std::span<const std::string> args, std::ostream&, std::ostream& err) {
    std::string problem;
    const auto parsed = ParseExportArgs(args, nullptr, problem);
    if (!parsed) return Usage(err, problem);
    return RunExport("export-csv", parsed->path, parsed->outPath, err,
                     [&](document::CTenrecDoc& doc, exporting::ProgressHook hook) {
                         return exporting::ExportPacketCsv(doc, parsed->outPath, parsed->mode, hook);
                     });
}

}  // namespace tenrec::cli
