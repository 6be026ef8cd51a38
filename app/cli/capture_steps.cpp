#include "app/cli/capture_steps.h"

#include <charconv>

#include "app/engine/device_scan.h"

namespace tenrec::cli {

std::optional<int> ParseDeviceNumber(std::string_view text) {
    int n = -1;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size() || n < 0 || n >= engine::kMaxControlDevices) {
        return std::nullopt;
    }
    return n;
}

std::optional<std::string> MissingDeviceOrOutput(int device, const std::string& outPath) {
    if (device < 0) return "--device is required";
    if (outPath.empty()) return "-o FILE.ZBu is required";
    return std::nullopt;
}

int SaveAndReport(engine::MonitorRun& run, const std::string& outPath, document::CaptureInfo& info,
                  std::uint32_t maxRecordSize, bool runFailed, ConsoleSink& sink) {
    std::uint64_t streamLength = 0;
    if (!run.Save(outPath, info, streamLength)) {
        return streamLength == 0 && !runFailed ? kExitNothingCaptured : kExitError;
    }
    const auto records = CountSavedRecords(outPath, maxRecordSize);
    sink.Line("Saved " + outPath + ": " + std::to_string(streamLength) + " stream bytes, " +
              (records ? std::to_string(*records) : std::string("?")) + " records.");
    return kExitSaved;
}

}  // namespace tenrec::cli
