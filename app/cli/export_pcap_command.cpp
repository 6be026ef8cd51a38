/*
 * Implements export-pcap. It takes the shared FILE and -o arguments plus --utc, which sets the
 * start time zone option, and passes these to ExportPcap through RunExport.
 */
#include "app/cli/export_pcap_command.h"

#include <ostream>

#include "app/cli/command.h"
#include "app/cli/command_line.h"
#include "app/cli/export_run.h"
#include "app/pcap/pcap_export.h"

namespace tenrec::cli {

const Command kExportPcapCommand{"export-pcap", "FILE.ZBu -o OUT.pcap [--utc]",
                                 "write the packets the capture lists as a USBPcap pcap file (link type 249)",
                                 &RunExportPcap};

int RunExportPcap(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    ExportArgs parsed;
    pcap::PcapExportOptions options;
    CommandLine cli(kExportPcapCommand);
    AddExportArguments(cli.Parser(), parsed);
    // Without --utc, options keeps its default start time zone.
    cli.Parser().add_flag_callback(
        "--utc", [&options] { options.startTimeZone = pcap::StartTimeZone::Utc; },
        "read the capture's start time as UTC instead of local time");
    // Refused with its reason rather than as an unknown option: the other exports take it.
    cli.Parser()
        .add_flag_callback(
            "--clock",
            [] { throw CLI::ValidationError("--clock has no meaning here: pcap time stamps are absolute"); })
        ->group("");
    if (const auto exit = cli.Parse(args, out, err)) return *exit;
    return RunExport("export-pcap", parsed.path, parsed.outPath, err,
                     [&](document::CTenrecDoc& doc, exporting::ProgressHook hook) {
                         return pcap::ExportPcap(doc, parsed.outPath, options, hook);
                     });
}

}  // namespace tenrec::cli
