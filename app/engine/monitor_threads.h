#pragma once
// The two worker threads of a monitoring run. MonitorThread starts the driver, watches its
// status, moves the captured bytes into the ring buffer (application-monitor mode) and stops
// the driver at the end; MonitorThreadRead (application-monitor mode only) takes complete
// records out of the ring buffer and hands them to the receiver. Both report through the
// monitoring object's sink.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <thread>

#include "app/engine/monitor_obj.h"

namespace tenrec::engine {

/// Posted when the trigger has fired, with the colour of the thread that saw it.
inline constexpr std::string_view kTriggerDetectedText = "モニタリング実行中！  **[TRIGGER DETECT!!]**";
inline constexpr std::uint32_t kTriggerColourMonitorThread = 13129894;
inline constexpr std::uint32_t kTriggerColourReaderThread = 11946373;

/// Retry period of a WM_APP_MONITOR_DONE the sink could not take.
inline constexpr std::chrono::milliseconds kPostRetryPeriod{20};

/// The monitor thread: Start, the status loop and Stop, then the forced break for the reader
/// and WM_APP_MONITOR_DONE with the run's mStatus, which it also returns. The monitoring
/// object must have been prepared (CMonitorObj::Prepare) before the threads start.
std::uint32_t MonitorThread(CMonitorObj& monitor);

/// The reader thread: the free-run reader for a ring buffer in ring mode, else the one-shot
/// reader. Returns what the reader returned (traced only).
std::uint32_t MonitorThreadRead(CMonitorObj& monitor);

/// One-shot reader: records are read in place from the linear ring buffer, never consumed.
std::uint32_t MonitorNowRead(CMonitorObj& monitor);

/// Free-run reader: records are consumed from the ring through the analysis buffer.
std::uint32_t MonitorNowRead_FreeRun(CMonitorObj& monitor);

/// Signals the forced break so that a waiting reader ends.
void KyouseiStop(CMonitorObj& monitor);

/// Runs the threads of one run: MonitorThread always, MonitorThreadRead in application-monitor
/// mode with a ring buffer. Joins them on destruction.
class MonitorThreads {
public:
    explicit MonitorThreads(CMonitorObj& monitor);
    ~MonitorThreads();
    MonitorThreads(const MonitorThreads&) = delete;
    MonitorThreads& operator=(const MonitorThreads&) = delete;

    /// Waits up to `timeout` for the monitor thread to end; whether it has.
    [[nodiscard]] bool WaitForMonitorThread(std::chrono::milliseconds timeout);
    /// Waits, without a time limit, for both threads.
    void Join();

private:
    std::mutex m_lock;  // guards m_monitorDone
    std::condition_variable m_doneChanged;
    bool m_monitorDone = false;
    std::thread m_monitor;
    std::thread m_reader;
};

}  // namespace tenrec::engine
