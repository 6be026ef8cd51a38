/*
 * Implements import-pcap, which converts a USBPcap or usbmon capture of one device into a capture
 * data file. An optional BUS.ADDR selects the device. The output is prepared beside the target,
 * ImportPcap writes it, and CommitOutput puts it in place. A summary of the import and the other
 * devices found is printed on the error stream. Progress is shown for captures of 2^17 packets or
 * more.
 */
#include "app/cli/import_pcap_command.h"

#include <charconv>
#include <optional>
#include <ostream>

#include "app/cli/command.h"
#include "app/cli/command_line.h"
#include "app/cli/output_target.h"
#include "app/pcap_import/pcap_import.h"

namespace tenrec::cli {
namespace {

using pcap_import::DeviceAddress;

// Progress only for imports long enough to be waited for.
constexpr std::uint64_t kProgressPackets = 1u << 17;

struct ImportArgs {
    std::string input;
    std::string output;
    std::optional<DeviceAddress> device;
};

// Accepts only a whole decimal text that fits in 16 bits. "", "4x", "-1", "+4", " 4" and "70000"
// all give nullopt.
std::optional<std::uint16_t> ParseNumber(std::string_view text) {
    std::uint16_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// Splits at the first dot. "1.4" gives {1, 4}. "1" has no dot, and "1.4.2" leaves "4.2" as the
// address, so both fail with the usage text in `problem`.
std::optional<DeviceAddress> ParseDevice(std::string_view text, std::string& problem) {
    const std::size_t dot = text.find('.');
    const auto bus = ParseNumber(text.substr(0, dot));
    const auto device = dot == std::string_view::npos ? std::nullopt : ParseNumber(text.substr(dot + 1));
    if (!bus || !device) {
        problem = "--device takes BUS.ADDR, e.g. 1.4, not '" + std::string(text) + "'";
        return std::nullopt;
    }
    return DeviceAddress{*bus, *device};
}

std::string AddressText(DeviceAddress a) { return std::to_string(a.bus) + "." + std::to_string(a.device); }

// Four lower-case hex digits, zero-padded. 0x4b4 gives "04b4". Bits above 16 cannot occur, since
// the value is 16-bit.
std::string Hex4(std::uint16_t v) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string s(4, '0');
    for (int i = 3; i >= 0; --i, v = static_cast<std::uint16_t>(v >> 4))
        s[static_cast<std::size_t>(i)] = kDigits[v & 0xF];
    return s;
}

// Prints nothing with fewer than two devices. Otherwise it lists every device except the imported
// one, with IDs when both are known.
void ReportOtherDevices(const pcap_import::ImportReport& report, std::ostream& err) {
    if (report.devices.size() < 2) return;
    err << "other devices in the capture (import one with --device BUS.ADDR):\n";
    for (const pcap_import::DeviceListing& d : report.devices) {
        if (d.address == report.imported) continue;
        err << "  " << AddressText(d.address) << "  " << d.packets << " packets";
        if (d.vendorId && d.productId) err << "  " << Hex4(*d.vendorId) << ':' << Hex4(*d.productId);
        err << '\n';
    }
}

void ReportSummary(const pcap_import::ImportReport& report, const std::string& output, std::ostream& err) {
    const pcap_import::SynthesisCounts& r = report.records;
    err << "imported device " << AddressText(report.imported) << " (" << Hex4(report.identity.vendorId) << ':'
        << Hex4(report.identity.productId) << ", " << pcap_import::FormatName(report.format)
        << "): " << report.devicePackets << " of " << report.packets << " packets as " << r.requests
        << " requests and " << r.completions << " completions into " << output << '\n';
    if (r.mergedStages != 0)
        err << "  " << r.mergedStages << " control stage packets folded into their transfer\n";
    if (r.unpairedCompletions != 0) {
        err << "  " << r.unpairedCompletions
            << " completions without their submission in the capture (SequenceNo 0)\n";
    }
    if (r.strayStages != 0)
        err << "  " << r.strayStages << " control stage packets without their setup stage skipped\n";
    if (report.truncatedPackets != 0) {
        err << "  " << report.truncatedPackets << " truncated packets skipped (pseudo-header cut off)\n";
    }
    if (report.unknownPackets != 0) err << "  " << report.unknownPackets << " unknown packets skipped\n";
    if (report.cutPackets != 0) {
        err << "  " << report.cutPackets
            << " packets hold fewer bytes than were transferred (snapshot length)\n";
    }
    if (!report.readError.empty()) err << "  reading stopped early: " << report.readError << '\n';
}

}  // namespace

const Command kImportPcapCommand{
    "import-pcap", "IN.pcap|IN.pcapng[.gz] -o OUT.ZBu [--device BUS.ADDR]",
    "import a USBPcap or Linux usbmon capture (one device) as a capture data file", &RunImportPcap};

int RunImportPcap(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    ImportArgs parsed;
    CommandLine cli(kImportPcapCommand);
    cli.Parser()
        .add_option("IN", parsed.input, "the pcap or pcapng file, gzip-compressed or not")
        ->required()
        ->type_name("");
    cli.Parser()
        .add_option("-o", parsed.output, "the capture data file to write; replaced only when complete")
        ->required()
        ->type_name("OUT.ZBu");
    AddParsedOption<DeviceAddress>(cli.Parser(), "--device", parsed.device, &ParseDevice, "BUS.ADDR",
                                   "the device to import (default: the one with the most packets)");
    if (const auto exit = cli.Parse(args, out, err)) return *exit;

    pcap_import::ImportOptions options;
    options.device = parsed.device;
    // Progress is drawn on one line with "\r" and ends with a newline when done equals total.
    options.progress = [&err](std::uint64_t done, std::uint64_t total) {
        if (total < kProgressPackets) return;
        err << "\rimported " << done << " of " << total << " packets" << (done == total ? "\n" : "")
            << std::flush;
    };
    const document::ProtectedFile input{parsed.input, "the capture read"};
    std::optional<document::ReplacingFile> output =
        PrepareOutput("import-pcap", parsed.output, std::span(&input, 1), err);
    if (!output) return kExitFailed;
    // Written beside the target and renamed over it once whole: a failed import leaves an
    // existing file as it was.
    pcap_import::ImportResult result = pcap_import::ImportPcap(parsed.input, output->WritePath(), options);
    if (!result.ok) {
        err << "tenrec-cli import-pcap: " << NameTarget(result.error, *output) << '\n';
        // The other devices are listed on failure only when --device was given and the report
        // found devices.
        if (!result.report.devices.empty() && parsed.device) ReportOtherDevices(result.report, err);
        return kExitFailed;
    }
    // The summary is printed only after the file is committed under its final name.
    if (!CommitOutput("import-pcap", *output, err)) return kExitFailed;
    ReportSummary(result.report, parsed.output, err);
    ReportOtherDevices(result.report, err);
    return kExitOk;
}

}  // namespace tenrec::cli
