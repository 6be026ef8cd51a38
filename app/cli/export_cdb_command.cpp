#include "app/cli/export_cdb_command.h"

#include <optional>
#include <ostream>

#include "app/cli/command.h"
#include "app/cli/export_run.h"
#include "app/export/cdb_log_csv.h"

namespace tenrec::cli {
namespace {

constexpr std::string_view kUsage =
    "usage: tenrec-cli export-cdb FILE.ZBu -o OUT.csv [--sense|--no-sense] [--clock]\n";

int Usage(std::ostream& err, std::string_view problem) {
    err << "tenrec-cli export-cdb: " << problem << '\n' << kUsage;
    return kExitUsage;
}

}  // namespace

int RunExportCdb(std::span<const std::string> args, std::ostream&, std::ostream& err) {
    std::optional<bool> sense;
    const auto senseOption = [&sense](const std::string& arg, std::string& problem) {
        if (arg != "--sense" && arg != "--no-sense") return false;
        const bool wanted = arg == "--sense";
        if (sense && *sense != wanted) problem = "--sense and --no-sense exclude each other";
        sense = wanted;
        return true;
    };
    std::string problem;
    const auto parsed = ParseExportArgs(args, senseOption, problem);
    if (!parsed) return Usage(err, problem);
    return RunExport(
        "export-cdb", parsed->path, parsed->outPath, err,
        [&](document::CTenrecDoc& doc, exporting::ProgressHook hook) {
            const bool withSense = sense.value_or(doc.Info().settings.Monitor.SenseDataSearch != 0);
            return exporting::ExportCdbLogCsv(doc, parsed->outPath, parsed->mode, withSense, hook);
        });
}

}  // namespace tenrec::cli
