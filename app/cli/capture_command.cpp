/*
 * Implements the capture command: one monitoring run on a control device, then the capture saved
 * to a file. DeclareArguments fills a CaptureArgs, and RunCapture then refuses an unusable output
 * file before it reads the trigger file or touches the device. Monitor settings start from the
 * defaults and are overridden by the options. MonitorRun is then set up, the CaptureInfo filled
 * and the threads started under an InterruptGuard. A loop polls every 250 ms, rewrites the status
 * line and asks for a stop on Ctrl+C or when the duration has passed; after Finish the status is
 * reported and SaveAndReport picks the exit code. The run and the live list feed share one
 * monitoringRunning flag.
 */
#include "app/cli/capture_command.h"

#include <array>
#include <charconv>
#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <ostream>
#include <string_view>
#include <vector>

#include "app/cli/capture_console.h"
#include "app/cli/capture_steps.h"
#include "app/cli/command_line.h"
#include "app/document/capture_file_header.h"
#include "app/document/capture_info.h"
#include "app/document/settings_record.h"
#include "app/engine/device_scan.h"
#include "app/engine/monitor_run.h"
#include "app/engine/monitor_status.h"
#include "app/engine/run_messages.h"
#include "protocol/trigger_block.h"

namespace tenrec::cli {
namespace {

// The status line is rewritten this often while the run goes on.
constexpr std::chrono::milliseconds kStatusLinePeriod{250};

// Each optional stays empty when its option is absent; device is declared as required, so it is
// set whenever Parse lets the command go on.
struct CaptureArgs {
    std::optional<int> device;
    bool applicationMode = false;
    bool freeRun = false;
    std::optional<std::uint32_t> bufferMb;
    std::optional<std::uint32_t> dataLogSize;
    std::optional<std::string> triggerPath;
    std::optional<double> durationSeconds;
    std::string outPath;
};

// The whole text must be consumed: "12x", "" and " 12" all give nullopt, as does a value out of
// T's range. For double, "1e3" gives 1000.
template <typename T>
std::optional<T> ParseNumber(std::string_view text) {
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

/// A number option's reader: `accept` decides, `problem` says what the option takes.
template <typename T>
ValueParser<T> NumberReader(bool (*accept)(T), std::string problem) {
    // refusal is written only when the text is refused, and it receives the option's own wording.
    return [accept, problem = std::move(problem)](std::string_view text,
                                                  std::string& refusal) -> std::optional<T> {
        const auto n = ParseNumber<T>(text);
        if (n && accept(*n)) return n;
        refusal = problem;
        return std::nullopt;
    };
}

/// Declares the command line on `parser`, read into `parsed`.
void DeclareArguments(CLI::App& parser, CaptureArgs& parsed) {
    AddDeviceOption(parser, parsed.device);
    parser
        .add_option_function<std::string>(
            "--mode",
            [&parsed](const std::string& mode) {
                // CLI11 reports the ValidationError as a usage error; without --mode,
                // applicationMode stays false, which means driver mode.
                if (mode != "driver" && mode != "app") throw CLI::ValidationError("--mode is driver or app");
                parsed.applicationMode = mode == "app";
            },
            "driver mode or application mode")
        ->type_name("driver|app");
    parser.add_flag("--free-run", parsed.freeRun, "free-run monitoring instead of one-shot");
    // Limiting the value to 2..4095 lets RunCapture narrow it to 16 bits without changing it.
    AddParsedOption<std::uint32_t>(
        parser, "--buffer-mb", parsed.bufferMb,
        NumberReader<std::uint32_t>([](std::uint32_t n) { return n >= 2 && n <= 4095; },
                                    "--buffer-mb takes a size from 2 to 4095 MB"),
        "MB", "the buffer size of the chosen mode (2 to 4095)");
    AddParsedOption<std::uint32_t>(
        parser, "--data-log-size", parsed.dataLogSize,
        NumberReader<std::uint32_t>([](std::uint32_t n) { return n <= 1048576; },
                                    "--data-log-size takes a byte count from 0 to 1048576"),
        "BYTES", "the data log size (0 to 1048576)");
    // Any text is accepted here; whether the file exists and has the right size is checked by
    // ReadTriggerFile.
    AddParsedOption<std::string>(
        parser, "--trigger", parsed.triggerPath,
        [](std::string_view text, std::string&) { return std::optional<std::string>(text); }, "FILE",
        "a file holding the 72-byte trigger block");
    // "nan" parses as a double but fails n > 0, so it is refused like zero or a negative value.
    AddParsedOption<double>(parser, "--duration", parsed.durationSeconds,
                            NumberReader<double>([](double n) { return n > 0 && n <= 1e7; },
                                                 "--duration takes a positive number of seconds"),
                            "SECONDS", "end the run after this time");
    AddOutputOption(parser, parsed.outPath);
}

std::optional<protocol::TriggerBlock> ReadTriggerFile(const std::string& path, std::string& problem) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        problem = "cannot read the trigger file " + path;
        return std::nullopt;
    }
    // The buffer is one byte longer than a block, so a file one byte too long reads
    // kTriggerBlockSize + 1 bytes and fails the exact-size test, just as a short file does.
    std::array<char, protocol::kTriggerBlockSize + 1> bytes{};
    in.read(bytes.data(), bytes.size());
    if (in.gcount() != static_cast<std::streamsize>(protocol::kTriggerBlockSize)) {
        problem = "the trigger file " + path + " must hold exactly " +
                  std::to_string(protocol::kTriggerBlockSize) + " bytes (a trigger block)";
        return std::nullopt;
    }
    protocol::TriggerBlock trigger{};
    // The bytes are copied raw into the struct, without any byte-order conversion.
    std::memcpy(&trigger, bytes.data(), sizeof trigger);
    return trigger;
}

// The packet count and live list fill appear only in application mode, e.g. "fill 40%  packets
// 1234  live list 87/2000"; driver mode shows only the fill.
std::string StatusLine(const engine::MonitorRun& run, const ConsoleSink& sink, const LiveRingFeed* feed) {
    std::string line = "fill " + std::to_string(sink.FillPercent()) + "%";
    if (const engine::CMonitorObj* monitor = run.Monitor();
        monitor != nullptr && monitor->ApplicationMode()) {
        line += "  packets " + std::to_string(monitor->PacketCount());
        if (feed != nullptr) line += "  live list " + std::to_string(feed->Ring().FillCount()) + "/2000";
    }
    return line;
}

enum class StopCause { None, Duration, Interrupt };

// What ended a run without an error, in words; the errors have the Part's messages.
std::string EndText(const engine::CMonitorObj& monitor, std::uint32_t status, StopCause cause) {
    // The order matters: a full application buffer wins over a driver stop, and a driver stop wins
    // over the command's own cause, because the run may have ended by itself before the stop
    // request took effect.
    if (status == engine::kStatusAppBufferFull) return "Monitoring ended: the application buffer is full.";
    if (monitor.DriverStopped()) {
        if (monitor.TriggerSeen())
            return "Monitoring ended: the trigger fired and the capture after it is complete.";
        return "Monitoring ended: the driver buffer is full.";
    }
    switch (cause) {
        case StopCause::Duration:
            return "Monitoring ended: the duration has passed.";
        case StopCause::Interrupt:
            return "Monitoring ended: stopped by Ctrl+C.";
        case StopCause::None:
            break;
    }
    return "Monitoring ended.";
}

}  // namespace

const Command kCaptureCommand{
    "capture",
    "--device N [--mode driver|app] [--free-run] [--buffer-mb MB] [--data-log-size BYTES] "
    "[--trigger FILE] [--duration SECONDS] -o FILE.ZBu",
    "take a capture from control device N as the monitoring command does and save it", &RunCapture};

int RunCapture(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    CaptureArgs parsed;
    CommandLine cli(kCaptureCommand);
    DeclareArguments(cli.Parser(), parsed);
    cli.KeepLastValues();
    // Parse returns an exit code when the command should end at once, as it does after help or a
    // usage error.
    if (const auto exit = cli.Parse(args, out, err)) return *exit;
    std::string problem;
    // Nothing is captured, and nothing read out of the driver, for a file that cannot be written.
    std::vector<document::ProtectedFile> inputs;
    if (parsed.triggerPath) inputs.push_back({*parsed.triggerPath, "the trigger file"});
    // The output is checked first, so a path that would be refused costs neither a run nor a
    // device read-out.
    if (const auto refused = OutputProblem(parsed.outPath, inputs)) {
        err << "capture: " << *refused << '\n';
        return kExitError;
    }
    document::MonitorSettings settings = document::DefaultMonitorSettings();
    if (parsed.triggerPath) {
        const auto trigger = ReadTriggerFile(*parsed.triggerPath, problem);
        if (!trigger) {
            err << "capture: " << problem << '\n';
            return kExitError;
        }
        settings.Trigger = *trigger;
    }
    settings.MonitorMode =
        parsed.applicationMode ? document::kMonitorModeApplication : document::kMonitorModeDriver;
    // MonitorMode and AppMonitor both encode the mode and are kept in agreement here.
    settings.AppMonitor = parsed.applicationMode ? 1 : 0;
    settings.FreeRun = parsed.freeRun ? 1 : 0;
    if (parsed.bufferMb) {
        // Only the buffer of the chosen mode is changed; the other keeps its default.
        const auto mb = static_cast<std::uint16_t>(*parsed.bufferMb);
        (parsed.applicationMode ? settings.AppBufferMB : settings.DriverBufferMB) = mb;
    }
    if (parsed.dataLogSize) settings.DataLogSize = *parsed.dataLogSize;

    ConsoleSink sink(err);
    document::CaptureInfo info;
    info.settings.Monitor = settings;
    // Declared before the feed and the run, which hold it by reference and pointer, so it outlives
    // both.
    std::atomic<bool> monitoringRunning{false};
    LiveRingFeed feed(monitoringRunning, packet_list::TextContextOf(info, packet_list::TimeMode::Elapsed));
    engine::MonitorRun run(sink, &feed, &monitoringRunning);

    // A setup that is not Ready ends the command with the error code before any thread starts.
    if (run.Setup(engine::ControlDevicePath(*parsed.device), settings) != engine::SetupOutcome::Ready) {
        return kExitError;
    }
    // The capture info is filled after a successful setup and before the threads start.
    run.FillCaptureInfo(info);
    // Installed just before the threads start and restored when RunCapture returns, which happens
    // after the save.
    const InterruptGuard interrupts;
    run.StartThreads();

    const auto started = std::chrono::steady_clock::now();
    StopCause cause = StopCause::None;
    // WaitForEnd returns false each time the 250 ms period passes without the run ending, and that
    // drives one tick.
    while (!run.WaitForEnd(kStatusLinePeriod)) {
        sink.Progress(StatusLine(run, sink, &feed));
        // The first cause is kept: a Ctrl+C after the duration has passed still reports the
        // duration.
        if (cause == StopCause::None && InterruptGuard::Interrupted()) cause = StopCause::Interrupt;
        if (cause == StopCause::None && parsed.durationSeconds &&
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() >=
                *parsed.durationSeconds) {
            cause = StopCause::Duration;
        }
        // Asked again on every tick: a stop command that met the run's start is not lost.
        if (cause != StopCause::None) run.RequestStop();
    }
    // One last status line after the loop, so the final fill level is shown.
    sink.Progress(StatusLine(run, sink, &feed));
    const std::uint32_t status = run.Finish();

    // A status that has its own message is shown as that message; otherwise EndText explains why
    // the run ended.
    if (const auto message = engine::MonitorDoneMessage(status)) {
        sink.ShowMessage(*message);
    } else {
        sink.Line(EndText(*run.Monitor(), status, cause));
    }

    // The largest record size follows from the data log size and is used to count the saved
    // records; an error status is passed on so that an empty capture after a failed run is not
    // reported as nothing captured.
    return SaveAndReport(run, parsed.outPath, info, document::MaxRecordSizeFor(settings.DataLogSize),
                         engine::IsErrorStatus(status), sink);
}

}  // namespace tenrec::cli
