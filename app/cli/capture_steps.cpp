/*
 * Holds steps shared by the monitoring commands: declaring the --device and -o options, checking
 * an output path before anything is captured, and saving a run and turning the result into an exit
 * code. SaveAndReport tries the save, reports held bytes that are lost when it fails, and counts
 * the records in a saved file.
 */
#include "app/cli/capture_steps.h"

#include <charconv>

#include "app/cli/command_line.h"
#include "app/cli/output_target.h"
#include "app/engine/device_scan.h"

namespace tenrec::cli {
namespace {

/// The control device number `text` names (0 to 29); nullopt for anything else.
std::optional<int> ParseDeviceNumber(std::string_view text) {
    int n = -1;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // Trailing text, negative numbers and numbers at or above kMaxControlDevices are all refused.
    if (ec != std::errc() || end != text.data() + text.size() || n < 0 || n >= engine::kMaxControlDevices) {
        return std::nullopt;
    }
    return n;
}

}  // namespace

void AddDeviceOption(CLI::App& parser, std::optional<int>& device) {
    AddParsedOption<int>(
        parser, "--device", device,
        [](std::string_view text, std::string& problem) {
            const std::optional<int> n = ParseDeviceNumber(text);
            if (!n) problem = "--device takes a device number from 0 to 29";
            return n;
        },
        "N", "the control device number (tenrec-cli devices lists them)")
        ->required();
}

void AddOutputOption(CLI::App& parser, std::string& outPath) {
    parser.add_option("-o", outPath, "the capture data file to save; replaced only when complete")
        ->required()
        ->type_name("FILE.ZBu");
}

std::optional<std::string> OutputProblem(const std::string& outPath,
                                         std::span<const document::ProtectedFile> inputs) {
    // A refusal against the inputs comes first, then a problem creating the file; nullopt means
    // the path can be used.
    if (auto refusal = document::RefuseOutputTarget(outPath, inputs)) return refusal;
    return OutputCreateProblem(outPath);
}

int SaveAndReport(engine::MonitorRun& run, const std::string& outPath, document::CaptureInfo& info,
                  std::uint32_t maxRecordSize, bool runFailed, ConsoleSink& sink) {
    std::uint64_t streamLength = 0;
    // Save reports the stream length even when it fails, and the exit code below depends on that
    // length.
    if (!run.Save(outPath, info, streamLength)) {
        // This process keeps nothing in memory past its end.
        if (const std::size_t held = run.Rescue().held.size(); held != 0) {
            sink.Line("The command ends: the " + std::to_string(held) +
                      " stream bytes held in memory are lost.");
        }
        // Nothing captured only when the stream was empty and the run had no error; every other
        // failure is an error.
        return streamLength == 0 && !runFailed ? kExitNothingCaptured : kExitError;
    }
    // A count that cannot be read does not fail the command; it is shown as "?".
    const auto records = CountSavedRecords(outPath, maxRecordSize);
    sink.Line("Saved " + outPath + ": " + std::to_string(streamLength) + " stream bytes, " +
              (records ? std::to_string(*records) : std::string("?")) + " records.");
    return kExitSaved;
}

}  // namespace tenrec::cli
