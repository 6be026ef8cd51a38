/*
 * Implements export-cdb, which writes the CDB log CSV of a Bulk-Only mass-storage capture. It
 * takes the shared FILE and -o arguments, --clock, and two mutually exclusive sense flags.
 * RunExport then calls ExportCdbLogCsv on the opened capture.
 */
#include "app/cli/export_cdb_command.h"

#include <optional>
#include <ostream>

#include "app/cli/command.h"
#include "app/cli/command_line.h"
#include "app/cli/export_run.h"
#include "app/export/cdb_log_csv.h"

namespace tenrec::cli {

const Command kExportCdbCommand{"export-cdb", "FILE.ZBu -o OUT.csv [--sense|--no-sense] [--clock]",
                                "write the CDB log CSV of a Bulk-Only mass-storage capture", &RunExportCdb};

int RunExportCdb(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    ExportArgs parsed;
    bool withSense = false;
    bool withoutSense = false;
    CommandLine cli(kExportCdbCommand);
    AddExportArguments(cli.Parser(), parsed);
    CLI::Option* senseFlag = cli.Parser().add_flag(
        "--sense", withSense, "add the sense data of REQUEST SENSE (default: the capture's own setting)");
    cli.Parser().add_flag("--no-sense", withoutSense, "leave the sense data out")->excludes(senseFlag);
    AddClockFlag(cli.Parser(), parsed);
    if (const auto exit = cli.Parse(args, out, err)) return *exit;
    std::optional<bool> sense;
    // The value stays empty when neither flag is given, is true with --sense and is false with
    // --no-sense.
    if (withSense || withoutSense) sense = withSense;
    return RunExport(
        "export-cdb", parsed.path, parsed.outPath, err,
        [&](document::CTenrecDoc& doc, exporting::ProgressHook hook) {
            // The default comes from the SenseDataSearch setting stored in the capture, which is
            // known only after opening, so it is decided inside the callback.
            const bool senseWanted = sense.value_or(doc.Info().settings.Monitor.SenseDataSearch != 0);
            return exporting::ExportCdbLogCsv(doc, parsed.outPath, parsed.mode, senseWanted, hook);
        });
}

}  // namespace tenrec::cli
