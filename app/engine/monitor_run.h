#pragma once
// One monitoring run as the main frame carries it out, without windows: the settings into the
// mode table, the ring buffer, the monitoring object with DriverSetting and DriverSetting2,
// the capture's header information, the worker threads, the end and the save. The GUI and
// tenrec-cli both drive runs through it; the dialogs and their loops stay with the caller.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include "app/document/capture_info.h"
#include "app/document/document_sink.h"
#include "app/document/settings_record.h"
#include "app/engine/capture_save.h"
#include "app/engine/device_info.h"
#include "app/engine/monitor_obj.h"
#include "app/engine/monitor_threads.h"
#include "app/engine/ring_buffer.h"

namespace tenrec::engine {

inline constexpr std::uint32_t kMegabyte = 1048576;

/// How setting up a run ended.
enum class SetupOutcome {
    Ready,              // configured; StartThreads next
    BufferNotObtained,  // message 802 shown; the settings hold the size obtained: choose again
    Failed,             // message 911 or the DriverSetting2 failure shown; nothing to run
};

/// A driver buffer of `bufferBytes` in the whole megabytes DriverBufferMB holds: rounded down,
/// at least 1 (a smaller buffer still holds a log) and at most 4095.
[[nodiscard]] std::uint16_t DriverBufferMbOf(std::uint32_t bufferBytes) noexcept;

/// Whether `settings` describe an application-monitor run (MonitorMode neither 1 nor 3).
[[nodiscard]] bool IsApplicationMode(const document::MonitorSettings& settings) noexcept;

class MonitorRun {
public:
    /// `receiver` gets each record live (application-monitor mode); `monitoringRunning` is the
    /// application's flag, set while the threads capture. Both may be null and must outlive the run.
    explicit MonitorRun(document::DocumentSink& sink, RecordReceiver* receiver = nullptr,
                        std::atomic<bool>* monitoringRunning = nullptr);
    /// Waits for the threads, without a time limit.
    ~MonitorRun();
    MonitorRun(const MonitorRun&) = delete;
    MonitorRun& operator=(const MonitorRun&) = delete;

    /// Configures a run on `devicePath` from `settings`: the trigger block cleaned for the driver
    /// (it may come from a file) with its setup options following the setup-packet settings,
    /// the ring buffer (application mode), the monitoring object, DriverSetting and
    /// DriverSetting2. `settings` keep the block as the driver got it. A buffer smaller than
    /// asked for puts the size obtained into `settings` (AppBufferMB, or both sizes in driver
    /// mode).
    [[nodiscard]] SetupOutcome Setup(std::string_view devicePath, document::MonitorSettings& settings);

    /// The capture's header information at the start: flags 0x3000 (+0x8000 on a 64-bit
    /// system), the URB layout, the OS version, the computer name, the device's identity and
    /// texts and the monitor settings.
    void FillCaptureInfo(document::CaptureInfo& info) const;

    /// Prepares the monitoring object and starts the threads.
    void StartThreads();

    /// The stop command: the run ends, the driver is stopped and WM_APP_MONITOR_DONE follows.
    void RequestStop() noexcept;

    /// Waits up to `timeout` for the monitor thread; whether the run has ended.
    [[nodiscard]] bool WaitForEnd(std::chrono::milliseconds timeout);

    /// Waits for both threads and returns the run's mStatus.
    std::uint32_t Finish();

    /// Ends logging from the connection of the device at `devicePath`: the monitoring object
    /// without a ring buffer, driver mode, the stop request. False after message 911 when the
    /// device cannot be opened, no longer logs from its connection or refuses the stop.
    /// `settings` take the driver-mode values of such a run; their DriverBufferMB is the
    /// device's buffer as the caller read it (at least 1; a 0 is read as 1).
    [[nodiscard]] bool EndConnectionLogging(std::string_view devicePath, document::MonitorSettings& settings);
    /// The same for a caller that has the device's buffer in bytes (its status block's
    /// dwMonitorBufSize): DriverBufferMB becomes DriverBufferMbOf(driverBufferBytes).
    [[nodiscard]] bool EndConnectionLogging(std::string_view devicePath, document::MonitorSettings& settings,
                                            std::uint32_t driverBufferBytes);

    /// Saves the finished capture into `path`; see capture_save.h. A save that fails
    /// keeps the capture in Rescue(), and the next Save of this run starts from there.
    [[nodiscard]] bool Save(const std::filesystem::path& path, document::CaptureInfo& info,
                            std::uint64_t& streamLength);
    /// What failed saves of this run's capture have kept (and where rescue files go).
    [[nodiscard]] CaptureRescue& Rescue() noexcept { return m_rescue; }

    [[nodiscard]] CMonitorObj* Monitor() const noexcept { return m_monitor.get(); }
    [[nodiscard]] CRingBuffer* RingBuffer() const noexcept { return m_ring.get(); }
    [[nodiscard]] const TargetDeviceInfo& Target() const noexcept { return m_target; }

private:
    SetupOutcome Fail(document::UserMessage message);
    void ForgetRescue();

    document::DocumentSink& m_sink;
    RecordReceiver* m_receiver;
    std::atomic<bool>* m_monitoringRunning;
    TargetDeviceInfo m_target;
    document::MonitorSettings m_settings{};
    std::unique_ptr<CRingBuffer> m_ring;
    std::unique_ptr<CMonitorObj> m_monitor;
    std::unique_ptr<MonitorThreads> m_threads;
    CaptureRescue m_rescue;
};

}  // namespace tenrec::engine
