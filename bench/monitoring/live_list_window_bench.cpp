// Application-monitor runs started from the main window (offscreen) on usbsim's loopback
// device: the records and bytes per second the window's live-list receiver takes, how busy the
// user-interface thread is while the list follows the run, how late its 100 ms ticks come,
// what the process takes meanwhile, how long the stop command keeps the window, and an idle
// run's cost. A run that ends by itself (a driver overrun when the device produces faster than
// any reader drains) is reported with its message and the rates up to its end. Prints its
// figures; usbsim runs as its own process.
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/engine/device_scan.h"
#include "app/frame/command_ids.h"
#include "app/frame/recent_files.h"
#include "app/frame/startup_config.h"
#include "app/ui/frame/main_frame.h"
#include "app/ui/monitoring/monitor_commands.h"
#include "app/ui/packet_list/packet_list_view.h"
#include "usbsim_process.h"

namespace {

using namespace tenrec;

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

/// Runs the event loop until `done` holds or `limitMs` passes; whether it held.
template <typename Done>
bool RunUntil(Done done, int limitMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limitMs) return false;
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

struct Figures {
    double uiBusyPercent = 0;
    double processCpuPercent = 0;
    double recordsPerSecond = 0;
    double megabytesPerSecond = 0;
    double worstTickGapMs = 0;
    double stopCommandMs = 0;
    double stopToRowZeroMs = 0;
    std::uint32_t rowsShown = 0;
    std::string endedBy;  // the run ended by itself with this message
    std::string problem;
};

Figures Measure(const std::string& device, int windowMs, std::uint16_t appBufferMb) {
    Figures figures;
    usbsim::test::UsbsimProcess usbsim;
    ::setenv("TENREC_DEVICE_DIR", usbsim.DeviceDirectory().c_str(), 1);
    if (!usbsim.Start({"--plug", device})) {
        figures.problem = "usbsim did not start";
        return figures;
    }
    frame::StartupConfig config;
    config.tempFolder = usbsim.DriveRoot() / "private";
    std::filesystem::create_directories(config.tempFolder);
    config.tempCaptureFile = config.tempFolder / "test.ZBu";
    frame::RecentFiles recent;
    ui::MainFrame frame(config, recent);
    std::vector<std::string> messages;
    frame.SetMessagePresenter([&](const document::UserMessage& message) {
        messages.push_back(message.text);
        return false;
    });
    frame.show();
    frame.Monitoring().SetStartDialog([appBufferMb](const monitoring::MonitorStartInput&) {
        monitoring::MonitorStartChoice choice;
        choice.devicePath = engine::ControlDevicePath(0);
        choice.settings = document::DefaultMonitorSettings();
        choice.settings.MonitorMode = document::kMonitorModeApplication;
        choice.settings.AppMonitor = 1;
        choice.settings.FreeRun = 1;
        choice.settings.AppBufferMB = appBufferMb;
        choice.settings.DataLogSize = 65536;
        return std::optional<monitoring::MonitorStartChoice>(choice);
    });
    frame.ExecuteCommand(frame::CommandId::MonitorStart);
    engine::MonitorRun* run = frame.Monitoring().Flow().Run();
    if (run == nullptr || run->Monitor() == nullptr) {
        figures.problem = messages.empty() ? "the run did not start" : messages.back();
        return figures;
    }
    // Past the start before measuring.
    RunUntil([] { return false; }, 500);

    // A probe timer of the same period as the list's: its worst lateness is the window's.
    QElapsedTimer tickClock;
    tickClock.start();
    qint64 lastTick = 0;
    double worstGap = 0;
    QTimer probe;
    probe.setInterval(100);
    // The run may end by itself (an overrun): its object goes with its end.
    const monitoring::LiveListFeed& feed = frame.Monitoring().Flow().Feed();
    std::uint64_t lastCount = 0;
    std::uint64_t lastBytes = 0;
    double lastCountAt = 0;
    QElapsedTimer wall;
    const auto sample = [&] {
        engine::MonitorRun* now = frame.Monitoring().Flow().Run();
        if (now == nullptr || now->Monitor() == nullptr || !frame.Document().Flags().monitoringRunning.load())
            return;
        lastCount = feed.Records();
        lastBytes = feed.Bytes();
        lastCountAt = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    };
    QObject::connect(&probe, &QTimer::timeout, [&] {
        sample();
        const qint64 now = tickClock.elapsed();
        if (lastTick != 0) worstGap = std::max(worstGap, static_cast<double>(now - lastTick));
        lastTick = now;
    });
    probe.start();

    const std::uint64_t records0 = feed.Records();
    const std::uint64_t bytes0 = feed.Bytes();
    const double ui0 = ThreadCpuSeconds();
    const double process0 = ProcessCpuSeconds();
    wall.start();
    RunUntil([] { return false; }, windowMs);
    const double seconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    figures.uiBusyPercent = 100.0 * (ThreadCpuSeconds() - ui0) / seconds;
    figures.processCpuPercent = 100.0 * (ProcessCpuSeconds() - process0) / seconds;
    sample();
    figures.recordsPerSecond = lastCountAt > 0 ? static_cast<double>(lastCount - records0) / lastCountAt : 0;
    figures.megabytesPerSecond =
        lastCountAt > 0 ? static_cast<double>(lastBytes - bytes0) / lastCountAt / 1e6 : 0;
    if (frame.Monitoring().Flow().Run() != run || !frame.Document().Flags().monitoringRunning.load()) {
        figures.endedBy = messages.empty() ? std::string("no message") : messages.back();
        figures.endedBy = figures.endedBy.substr(0, figures.endedBy.find('\n'));
        figures.stopToRowZeroMs = lastCountAt * 1000.0;  // how long it ran
        return figures;
    }
    figures.worstTickGapMs = worstGap;
    figures.rowsShown = frame.ListView().ItemCount();
    probe.stop();

    QElapsedTimer stop;
    stop.start();
    frame.ExecuteCommand(frame::CommandId::MonitorStop);
    figures.stopCommandMs = static_cast<double>(stop.nsecsElapsed()) / 1e6;
    const auto ended = [&] {
        const frame::FrameState state = frame.CurrentState();
        if (state.monitoring || state.analysing) return false;
        // An empty capture is reported and shows no rows; else row 0 is selected.
        return frame.Document().RowCount() == 0 ||
               frame.ListView().SelectedRow() == std::optional<std::uint32_t>(0);
    };
    if (!RunUntil(ended, 120000)) {
        figures.problem = messages.empty() ? "row 0 never selected" : messages.back();
    }
    figures.stopToRowZeroMs = static_cast<double>(stop.nsecsElapsed()) / 1e6;
    return figures;
}

void Print(const char* name, const Figures& f) {
    if (!f.problem.empty()) {
        std::printf("%-34s FAILED: %s\n", name, f.problem.c_str());
        return;
    }
    if (!f.endedBy.empty()) {
        std::printf("%-30s ENDED BY ITSELF after %.1f s (%s)  records/s %9.0f  MB/s %7.1f until then\n", name,
                    f.stopToRowZeroMs / 1000.0, f.endedBy.c_str(), f.recordsPerSecond, f.megabytesPerSecond);
        std::fflush(stdout);
        return;
    }
    std::printf(
        "%-30s records/s %9.0f  MB/s %7.1f  ui_thread_busy %5.1f %%  process_cpu %6.1f %%  rows %4u  "
        "worst_100ms_tick_gap %5.0f ms  stop_command %6.2f ms  stop_to_row0 %7.0f ms\n",
        name, f.recordsPerSecond, f.megabytesPerSecond, f.uiBusyPercent, f.processCpuPercent, f.rowsShown,
        f.worstTickGapMs, f.stopCommandMs, f.stopToRowZeroMs);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    // An argument picks the cases whose name contains it (e.g. "32000"); none runs them all.
    const std::string only = argc > 1 ? argv[1] : "";
    constexpr int kWindowMs = 4000;
    struct Case {
        const char* name;
        const char* device;
    };
    for (const Case c : {
             Case{"loopback 512 B, full speed", "load:size=512,in=50,inflight=16,latency=0,rate=0"},
             // 32 000 transfers of 16 KiB a second offer 524 MB/s: the engine's throughput figure.
             Case{"loopback 16 KiB, 32000/s", "load:size=16384,in=50,inflight=16,latency=0,rate=32000"},
             Case{"loopback 16 KiB, 20000/s", "load:size=16384,in=50,inflight=16,latency=0,rate=20000"},
             // Unthrottled, the simulated device outruns any reader and the driver's buffer
             // overruns; the engine's own benchmark ends these runs the same way.
             Case{"loopback 16 KiB, full speed", "load:size=16384,in=50,inflight=16,latency=0,rate=0"},
             Case{"idle device", "load:workload=off"},
         }) {
        if (!only.empty() && std::string(c.name).find(only) == std::string::npos) continue;
        Print(c.name, Measure(c.device, kWindowMs, 256));
    }
    return 0;
}
