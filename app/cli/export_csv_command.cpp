/*
 * Implements export-csv. It takes FILE, -o and --clock and lets RunExport open the capture, check
 * the output and report the result of ExportPacketCsv.
 */
#include "app/cli/export_csv_command.h"

#include <ostream>

#include "app/cli/command.h"
#include "app/cli/command_line.h"
#include "app/cli/export_run.h"
#include "app/export/packet_csv.h"

namespace tenrec::cli {

const Command kExportCsvCommand{"export-csv", "FILE.ZBu -o OUT.csv [--clock]",
                                "write the packet information CSV of the packets the capture lists",
                                &RunExportCsv};

int RunExportCsv(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    ExportArgs parsed;
    CommandLine cli(kExportCsvCommand);
    AddExportArguments(cli.Parser(), parsed);
    AddClockFlag(cli.Parser(), parsed);
    if (const auto exit = cli.Parse(args, out, err)) return *exit;
    return RunExport("export-csv", parsed.path, parsed.outPath, err,
                     [&](document::CTenrecDoc& doc, exporting::ProgressHook hook) {
                         // parsed.mode is Elapsed unless --clock switched it to Clock.
                         return exporting::ExportPacketCsv(doc, parsed.outPath, parsed.mode, hook);
                     });
}

}  // namespace tenrec::cli
