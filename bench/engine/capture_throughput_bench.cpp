// End-to-end capture throughput: usbsim's loopback device (a separate process) through the
// filter driver, the control device socket, the monitor thread, the application ring buffer
// and the free-run reader, which hands every record to the live list as tenrec-cli does.
// Each record is checked on the way: every request's SequenceNo must be present and every
// completion must pair with an earlier request (or carry 0), so a figure counts only a
// capture without loss. A second benchmark measures the processor time of an idle run.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app/decode/record_view.h"
#include "app/document/capture_info.h"
#include "app/document/document_sink.h"
#include "app/document/settings_record.h"
#include "app/engine/device_scan.h"
#include "app/engine/monitor_run.h"
#include "app/engine/monitor_status.h"
#include "app/packet_list/live_ring.h"
#include "app/packet_list/text_context.h"
#include "protocol/little_endian.h"
#include "usbsim_process.h"

namespace {

using namespace tenrec;
using namespace std::chrono_literals;

class QuietSink : public document::DocumentSink {
public:
    bool Post(document::AppMessage, std::uintptr_t, std::intptr_t) override { return true; }
    bool PostStatusText(std::string_view, std::uint32_t) override { return true; }
    void ShowMessage(const document::UserMessage& message) override { last = message.text; }
    std::string last;
};

// Feeds the live ring and checks the pairing of every record. Reader thread only.
class CheckingFeed : public engine::RecordReceiver {
public:
    explicit CheckingFeed(const std::atomic<bool>& running) : m_running(running) {}

    void OnRecord(std::span<const std::uint8_t> record) override {
        records.fetch_add(1, std::memory_order_relaxed);
        bytes.fetch_add(record.size(), std::memory_order_relaxed);
        const auto sequenceNo = protocol::LoadLe<std::uint32_t>(record.data() + 8);
        if (record[3] == '?') {
            if (sequenceNo >= m_seen.size())
                m_seen.resize(std::max<std::size_t>(sequenceNo + 1, m_seen.size() * 2));
            m_seen[sequenceNo] = true;
            m_highest = std::max(m_highest, sequenceNo);
            if (m_lowest == 0 || sequenceNo < m_lowest) m_lowest = sequenceNo;
        } else if (sequenceNo != 0 && (sequenceNo >= m_seen.size() || !m_seen[sequenceNo])) {
            ++unpaired;
        }
        if (const auto view = decode::RecordView::FromBytes(record)) {
            static_cast<void>(packet_list::AddLiveSummary(m_ring, m_running, *view, m_context));
        }
    }

    /// Requests between the first and the last seen that never came.
    [[nodiscard]] std::uint64_t MissingRequests() const {
        std::uint64_t missing = 0;
        for (std::uint32_t n = m_lowest; n != 0 && n <= m_highest; ++n)
            if (!m_seen[n]) ++missing;
        return missing;
    }

    std::atomic<std::uint64_t> records{0};
    std::atomic<std::uint64_t> bytes{0};
    std::uint64_t unpaired = 0;

private:
    const std::atomic<bool>& m_running;
    packet_list::ListTextContext m_context;
    packet_list::LiveRing m_ring;
    std::vector<bool> m_seen = std::vector<bool>(1 << 20);
    std::uint32_t m_lowest = 0;
    std::uint32_t m_highest = 0;
};

double ProcessSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Usbsim {
    explicit Usbsim(const std::vector<std::string>& args) {
        ::setenv("TENREC_DEVICE_DIR", process.DeviceDirectory().c_str(), 1);
        started = process.Start(args);
    }
    usbsim::test::UsbsimProcess process;
    bool started = false;
};

document::MonitorSettings FreeRunSettings() {
    document::MonitorSettings s = document::DefaultMonitorSettings();
    s.MonitorMode = document::kMonitorModeApplication;
    s.AppMonitor = 1;
    s.FreeRun = 1;
    s.AppBufferMB = 256;
    s.DataLogSize = 65536;
    return s;
}

// One application-monitor free-run run on control device 0, its threads started.
struct StartedRun {
    QuietSink sink;
    std::atomic<bool> running{false};
    CheckingFeed feed{running};
    engine::MonitorRun run{sink, &feed, &running};

    // False, with the benchmark skipped, when the run could not be set up.
    bool Start(benchmark::State& state) {
        document::MonitorSettings settings = FreeRunSettings();
        if (run.Setup(engine::ControlDevicePath(0), settings) != engine::SetupOutcome::Ready) {
            state.SkipWithError(("set-up failed: " + sink.last).c_str());
            return false;
        }
        run.StartThreads();
        return true;
    }
};

// One application-monitor free-run capture of `window` per iteration.
void AppFreeRunCapture(benchmark::State& state) {
    const auto size = std::to_string(state.range(0));
    const auto rate = std::to_string(state.range(1));
    Usbsim usbsim({"--plug", "load:size=" + size + ",in=50,inflight=16,latency=0,rate=" + rate});
    if (!usbsim.started) {
        state.SkipWithError("usbsim did not start");
        return;
    }
    constexpr auto kWindow = 2s;
    std::uint64_t records = 0;
    std::uint64_t bytes = 0;
    std::uint64_t lost = 0;
    std::uint64_t overruns = 0;
    std::uint32_t lastError = 0;
    double seconds = 0;
    double cpu = 0;
    for (auto _ : state) {
        StartedRun started;
        if (!started.Start(state)) return;
        engine::MonitorRun& run = started.run;
        CheckingFeed& feed = started.feed;
        const auto from = std::chrono::steady_clock::now();
        const double cpu0 = ProcessSeconds();
        const std::uint64_t records0 = feed.records.load();
        const std::uint64_t bytes0 = feed.bytes.load();
        if (!run.WaitForEnd(kWindow)) run.RequestStop();
        const std::uint64_t records1 = feed.records.load();
        const std::uint64_t bytes1 = feed.bytes.load();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
        cpu += ProcessSeconds() - cpu0;
        const std::uint32_t status = run.Finish();
        records += records1 - records0;
        bytes += bytes1 - bytes0;
        lost += feed.MissingRequests() + feed.unpaired;
        if (engine::IsErrorStatus(status)) {
            ++overruns;
            lastError = status;
        }
    }
    state.counters["MB_per_s"] = static_cast<double>(bytes) / seconds / 1e6;
    state.counters["records_per_s"] = static_cast<double>(records) / seconds;
    state.counters["lost_or_unpaired"] = static_cast<double>(lost);
    state.counters["runs_ended_by_error"] = static_cast<double>(overruns);
    if (lastError != 0) {
        char label[40];
        std::snprintf(label, sizeof label, "last error mStatus 0x%X", lastError);
        state.SetLabel(label);
    }
    state.counters["engine_cpu_percent"] = 100.0 * cpu / seconds;
}
// Arguments: transfer size, and the device's transfers per second (0: as fast as it can).
BENCHMARK(AppFreeRunCapture)
    ->Args({512, 0})
    ->Args({16384, 0})
    ->Args({65536, 0})
    ->Args({16384, 32000})
    ->Args({16384, 40000})
    ->Iterations(2)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

// An application-monitor run with a device that sends nothing: the processor time the engine
// spends per second of wall time, in percent of one core.
void IdleAppRun(benchmark::State& state) {
    Usbsim usbsim({"--plug", "load:workload=off"});
    if (!usbsim.started) {
        state.SkipWithError("usbsim did not start");
        return;
    }
    double cpu = 0;
    double wall = 0;
    for (auto _ : state) {
        StartedRun started;
        if (!started.Start(state)) return;
        engine::MonitorRun& run = started.run;
        std::this_thread::sleep_for(500ms);  // past the start
        const double cpu0 = ProcessSeconds();
        const auto from = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(3s);
        cpu += ProcessSeconds() - cpu0;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
        run.RequestStop();
        run.Finish();
    }
    state.counters["cpu_percent_of_one_core"] = 100.0 * cpu / wall;
}
BENCHMARK(IdleAppRun)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
