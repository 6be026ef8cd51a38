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
    std::optional<std::string> path;
    std::optional<std::string> outPath;
    packet_list::TimeMode mode = packet_list::TimeMode::Elapsed;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-o") {
            if (i + 1 >= args.size()) return Usage(err, "-o needs a file name");
            if (outPath) return Usage(err, "one output file at a time");
            outPath = args[++i];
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
    return RunExport("export-csv", *path, *outPath, err,
                     [&](document::CTenrecDoc& doc, exporting::ProgressHook hook) {
                         return exporting::ExportPacketCsv(doc, *outPath, mode, hook);
                     });
}

}  // namespace tenrec::cli
