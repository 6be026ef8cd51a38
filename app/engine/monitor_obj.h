#pragma once
// CMonitorObj: the application's side of one monitoring run on one USB device. It opens the
// device's control device, configures the driver (buffer, per-record data limit, size limit,
// trigger), starts and stops the capture, and carries what the two worker threads share:
// the handle, the mode, the ring buffer, the analysis buffer, the events, the stop request
// and the packet counter.

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "app/document/document_sink.h"
#include "app/engine/device_info.h"
#include "app/engine/ring_buffer.h"
#include "platform/win32/events.h"
#include "platform/win32/files.h"
#include "protocol/control_blocks.h"
#include "protocol/system_time.h"
#include "protocol/trigger_block.h"

namespace tenrec::engine {

/// Defaults of a run before it is configured.
inline constexpr std::uint32_t kDefaultDriverBufferSize = 134217728;  // 128 MiB
inline constexpr std::uint32_t kDefaultLogMaxXferSize = 524288;       // 512 KiB
/// Room a record needs beyond its data: 64 KiB for the URB copy, the header and the trailer.
inline constexpr std::uint32_t kRecordSizeAllowance = 65588;
/// The maximum record size before DriverSetting sets one.
inline constexpr std::uint32_t kUnconfiguredMaxRecordSize = 44;
/// The driver buffer of every application-monitor run (64 MiB).
inline constexpr std::uint32_t kAppModeDriverBufferSize = 67108864;

/// Prefix of the error box when the control device cannot be opened.
inline constexpr std::string_view kDeviceOpenErrorPrefix = " デバイスオープンエラー  ";
/// The error box when the analysis buffer cannot be allocated.
inline constexpr std::string_view kAnalysisBufferFailedText = "*** 解析用 メモリを確保できませんでした ***";

/// Receives each record the reader thread takes during an application-monitor run (the
/// document's live list). Called on the reader thread; the bytes are valid for the call only.
class RecordReceiver {
public:
    virtual ~RecordReceiver() = default;
    virtual void OnRecord(std::span<const std::uint8_t> record) = 0;
};

class CMonitorObj {
public:
    /// Opens `devicePath` through the device-information read, which also refreshes `info`.
    /// On failure shows the Win32 error box " デバイスオープンエラー  " and sets OpenFailed().
    /// `ringBuffer` (application-monitor mode, else null), `receiver` (may be null) and
    /// `monitoringRunning` (the application's flag, may be null) must outlive the object.
    CMonitorObj(std::string_view devicePath, document::DocumentSink& sink, TargetDeviceInfo& info,
                CRingBuffer* ringBuffer = nullptr, RecordReceiver* receiver = nullptr,
                std::atomic<bool>* monitoringRunning = nullptr);
    ~CMonitorObj();
    CMonitorObj(const CMonitorObj&) = delete;
    CMonitorObj& operator=(const CMonitorObj&) = delete;

    [[nodiscard]] bool OpenFailed() const noexcept { return m_openFailed; }

    /// Sets the driver buffer (`driverBufferSize` in: requested, out: obtained) and the data
    /// limit per record; remembers the mode and the choices. Returns mStatus.
    [[nodiscard]] std::uint32_t DriverSetting(std::uint32_t& driverBufferSize, std::uint32_t logMaxXferSize,
                                              bool applicationMode, bool ring, bool overrunStop);

    /// Allocates the analysis buffer of a free-run application-monitor run, sets the size limit
    /// (switched on for free-run) and, when given, the trigger. Returns mStatus.
    [[nodiscard]] std::uint32_t DriverSetting2(std::uint32_t sizeLimit, bool freeRun,
                                               const protocol::TriggerBlock* trigger);

    /// Clears the stop request, creates the events and zeroes the run's times.
    void Prepare();

    /// Sends the start request with the mode's options. Returns mStatus.
    [[nodiscard]] std::uint32_t Start();

    /// Signals the stop event and sends the stop request; true when it reached the driver.
    /// The run's start and stop times come from the answer.
    bool Stop();

    /// The main frame's stop command: sets the stop request and signals the stop event.
    void RequestStop() noexcept;
    [[nodiscard]] bool StopRequested() const noexcept {
        return m_stopRequest.load(std::memory_order_acquire);
    }
    void SetStopRequest() noexcept { m_stopRequest.store(true, std::memory_order_release); }

    // --- what the worker threads share ---------------------------------------------------------

    [[nodiscard]] const win32::FileHandle& Device() const noexcept { return m_device; }
    [[nodiscard]] const std::string& DevicePath() const noexcept { return m_devicePath; }
    [[nodiscard]] bool ApplicationMode() const noexcept { return m_applicationMode; }
    /// Driver-monitor mode on a device that logs from its connection leaves the flag off.
    void SetApplicationMode(bool on) noexcept { m_applicationMode = on; }
    [[nodiscard]] bool RingChoice() const noexcept { return m_ring; }
    [[nodiscard]] bool OverrunStopChoice() const noexcept { return m_overrunStop; }
    [[nodiscard]] std::uint32_t DriverBufferSize() const noexcept { return m_driverBufferSize; }
    [[nodiscard]] std::uint32_t LogMaxXferSize() const noexcept { return m_logMaxXferSize; }
    [[nodiscard]] std::uint32_t MaxRecordSize() const noexcept { return m_maxRecordSize; }
    [[nodiscard]] std::span<std::uint8_t> KaisekiBuffer() noexcept {
        return {m_kaisekiBuffer.get(), m_kaisekiBufferSize};
    }
    [[nodiscard]] CRingBuffer* RingBuffer() const noexcept { return m_ringBuffer; }
    [[nodiscard]] RecordReceiver* Receiver() const noexcept { return m_receiver; }
    [[nodiscard]] document::DocumentSink& Sink() const noexcept { return m_sink; }
    [[nodiscard]] bool Running() const noexcept { return m_running.load(); }
    /// True once a start request succeeded, or a stop request reached the driver (which ends
    /// logging from the device's connection): the driver's buffer then holds this run's capture.
    [[nodiscard]] bool HoldsCapture() const noexcept { return m_holdsCapture.load(); }

    [[nodiscard]] const win32::Event& StopEvent() const noexcept { return m_stopEvent; }
    [[nodiscard]] const win32::Event& DataEvent() const noexcept { return m_dataEvent; }
    [[nodiscard]] const win32::Event& KyouseiBreakEvent() const noexcept { return m_hKyouseiBreakEvent; }

    /// The packets the reader has taken during the run.
    [[nodiscard]] std::uint64_t PacketCount() const noexcept {
        return m_packetCount.load(std::memory_order_relaxed);
    }
    void CountPacket() noexcept { m_packetCount.fetch_add(1, std::memory_order_relaxed); }

    /// The application's monitoring-running flag, or null.
    [[nodiscard]] std::atomic<bool>* MonitoringRunningFlag() const noexcept { return m_monitoringRunning; }

    /// What the status loop saw: the driver reached a stop condition (buffer full, trigger end,
    /// overrun), and the trigger fired.
    [[nodiscard]] bool DriverStopped() const noexcept { return m_driverStopped.load(); }
    void NoteDriverStopped() noexcept { m_driverStopped = true; }
    [[nodiscard]] bool TriggerSeen() const noexcept { return m_triggerSeen.load(); }
    void NoteTrigger() noexcept { m_triggerSeen = true; }

    /// The run's status as the monitor thread left it.
    [[nodiscard]] std::uint32_t Status() const noexcept { return m_status.load(); }
    void SetStatus(std::uint32_t status) noexcept { m_status.store(status); }

    /// Local times of the monitoring start and stop, from the stop answer.
    [[nodiscard]] protocol::SystemTime StartTime() const noexcept { return m_startTime; }
    [[nodiscard]] protocol::SystemTime StopTime() const noexcept { return m_stopTime; }

    /// Milliseconds slept after each drain pass in application-monitor mode (0).
    [[nodiscard]] std::uint32_t PollPause() const noexcept { return m_pollPause; }
    /// Sets the poll pause before the threads start (a slow drain, for tests and diagnosis).
    void SetPollPause(std::uint32_t milliseconds) noexcept { m_pollPause = milliseconds; }
    /// Whether application-monitor mode leaves the driver's buffer unread until the driver
    /// stops (an overrun, for tests and diagnosis). Set before the threads start.
    [[nodiscard]] bool DrainHeldUntilDriverStops() const noexcept { return m_drainHeld; }
    void SetDrainHeldUntilDriverStops(bool held) noexcept { m_drainHeld = held; }

    /// Sends a METHOD_BUFFERED request whose block is `block`, answered in place.
    /// False when the system call failed (last error set).
    [[nodiscard]] bool Request(std::uint32_t code, std::span<std::uint8_t> block) const;

private:
    std::string m_devicePath;
    document::DocumentSink& m_sink;
    win32::FileHandle m_device;
    bool m_openFailed = false;
    bool m_applicationMode = false;
    bool m_ring = false;
    bool m_overrunStop = false;
    std::uint32_t m_driverBufferSize = kDefaultDriverBufferSize;
    std::uint32_t m_logMaxXferSize = kDefaultLogMaxXferSize;
    std::uint32_t m_maxRecordSize = kUnconfiguredMaxRecordSize;
    std::unique_ptr<std::uint8_t[]> m_kaisekiBuffer;
    std::uint32_t m_kaisekiBufferSize = 0;
    CRingBuffer* m_ringBuffer;
    RecordReceiver* m_receiver;
    std::atomic<bool>* m_monitoringRunning;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_holdsCapture{false};
    std::atomic<bool> m_stopRequest{false};
    std::atomic<bool> m_driverStopped{false};
    std::atomic<bool> m_triggerSeen{false};
    std::atomic<std::uint64_t> m_packetCount{0};
    std::atomic<std::uint32_t> m_status{0};
    std::uint32_t m_pollPause = 0;
    bool m_drainHeld = false;
    win32::Event m_stopEvent;
    win32::Event m_dataEvent;
    win32::Event m_hKyouseiBreakEvent;
    protocol::SystemTime m_startTime{};  // written by Start and Stop on the monitor thread,
    protocol::SystemTime m_stopTime{};   // read after it has been joined
};

}  // namespace tenrec::engine
