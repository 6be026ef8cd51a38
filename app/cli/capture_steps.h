#pragma once
// The steps the monitoring commands (capture, end-boot-log) share: their exit codes, the
// device and output options, and saving the finished run with the line that reports it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/cli/capture_console.h"
#include "app/document/capture_info.h"
#include "app/document/output_guard.h"
#include "app/engine/monitor_run.h"

namespace CLI {
class App;
}

namespace tenrec::cli {

/// Exit codes of the monitoring commands.
inline constexpr int kExitSaved = 0;
inline constexpr int kExitNothingCaptured = 1;
inline constexpr int kExitError = 2;

/// Declares the required --device N on `parser`, read into `device`.
void AddDeviceOption(CLI::App& parser, std::optional<int>& device);

/// Declares the required -o FILE.ZBu on `parser`, read into `outPath`.
void AddOutputOption(CLI::App& parser, std::string& outPath);

/// Why the monitoring commands cannot write `outPath`: it is one of `inputs`, or no file can be
/// created there. Asked before anything is started; nothing when it can be written.
[[nodiscard]] std::optional<std::string> OutputProblem(const std::string& outPath,
                                                       std::span<const document::ProtectedFile> inputs);

/// Saves the finished `run` into `outPath` and reports its stream bytes and records (at most
/// `maxRecordSize` bytes each) on `sink`. kExitSaved when written; kExitNothingCaptured when
/// nothing was captured by a run that did not fail (`runFailed` false); kExitError otherwise.
/// A failed save keeps the capture in a rescue file, which the engine's message names.
[[nodiscard]] int SaveAndReport(engine::MonitorRun& run, const std::string& outPath,
                                document::CaptureInfo& info, std::uint32_t maxRecordSize, bool runFailed,
                                ConsoleSink& sink);

}  // namespace tenrec::cli
