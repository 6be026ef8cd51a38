#include "app/cli/export_pcap_command.h"

#include <ostream>

#include "app/cli/command.h"
#include "app/cli/export_run.h"
#include "app/pcap/pcap_export.h"

namespace tenrec::cli {
namespace {

constexpr std::string_view kUsage = "usage: tenrec-cli export-pcap FILE.ZBu -o OUT.pcap [--utc]\n";

int Usage(std::ostream& err, std::string_view problem) {
    err << "tenrec-cli export-pcap: " << problem << '\n' << kUsage;
    return kExitUsage;
}

}  // namespace

int RunExportPcap(std::span<const std::string> args, std::ostream&, std::ostream& err) {
    pcap::PcapExportOptions options;
    const ExtraOption extra = [&](const std::string& arg, std::string&) {
        if (arg != "--utc") return false;
        options.startTimeZone = pcap::StartTimeZone::Utc;
        return true;
    };
    std::string problem;
    const auto parsed = ParseExportArgs(args, extra, problem);
    if (!parsed) return Usage(err, problem);
    if (parsed->clockGiven) return Usage(err, "--clock has no meaning here: pcap time stamps are absolute");
    return RunExport("export-pcap", parsed->path, parsed->outPath, err,
                     [&](document::CTenrecDoc& doc, exporting::ProgressHook hook) {
                         return pcap::ExportPcap(doc, parsed->outPath, options, hook);
                     });
}

}  // namespace tenrec::cli
