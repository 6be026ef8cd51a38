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
    std::optional<std::string> path;
    std::optional<std::string> outPath;
    std::optional<bool> sense;
    packet_list::TimeMode mode = packet_list::TimeMode::Elapsed;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-o") {
            if (i + 1 >= args.size()) return Usage(err, "-o needs a file name");
            if (outPath) return Usage(err, "one output file at a time");
            outPath = args[++i];
        } else if (arg == "--sense" || arg == "--no-sense") {
            const bool wanted = arg == "--sense";
            if (sense && *sense != wanted) return Usage(err, "--sense and --no-sense exclude each other");
            sense = wanted;
        } else if (arg == "--clock") {
            mode = packet_list::TimeMode::Clock;
        } else if (!arg.empty() && arg[0] == '-') {
            return Usage(err, "unknown option '" + arg + "'");
        } else if (path) {
            return Usage(err, "one capture file at a time");
        } else {
            path = arg;
        }
    }
    if (!path) return Usage(err, "no capture file given");
    if (!outPath) return Usage(err, "no output file given (-o OUT.csv)");
    return RunExport(
        "export-cdb", *path, *outPath, err, [&](document::CTenrecDoc& doc, exporting::ProgressHook hook) {
            const bool senseOption = sense.value_or(doc.Info().settings.Monitor.SenseDataSearch != 0);
            return exporting::ExportCdbLogCsv(doc, *outPath, mode, senseOption, hook);
        });
}

}  // namespace tenrec::cli
