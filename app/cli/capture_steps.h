#pragma once
// The steps the monitoring commands (capture, end-boot-log) share: their exit codes, the
// device and output arguments, and saving the finished run with the line that reports it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/cli/capture_console.h"
#include "app/document/capture_info.h"
#include "app/document/output_guard.h"
#include "app/engine/monitor_run.h"

namespace tenrec::cli {

/// Exit codes of the monitoring commands.
inline constexpr int kExitSaved = 0;
inline constexpr int kExitNothingCaptured = 1;
inline constexpr int kExitError = 2;

/// The problem with a --device value that is not a control device number.
inline constexpr std::string_view kDeviceNumberProblem = "--device takes a device number from 0 to 29";

/// The control device number `text` names (0 to 29); nullopt for anything else.
[[nodiscard]] std::optional<int> ParseDeviceNumber(std::string_view text);

/// The problem when --device (`device` < 0) or -o (`outPath` empty) was not given; nullopt when
/// both were.
[[nodiscard]] std::optional<std::string> MissingDeviceOrOutput(int device, const std::string& outPath);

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
