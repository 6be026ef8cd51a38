#pragma once
// Everything one filter device keeps for its capture: the buffer, the monitoring
// state, the trigger, the counters, the time base and the learned identity.
//
// The state flags are single bytes that the capture path (dispatch level, any
// processor) and the control requests (passive level) write without a lock; they are
// relaxed atomics so that such unlocked access stays well defined.

#include <atomic>
#include <cstdint>

#include "driver/capture_buffer.h"
#include "driver/spin_lock.h"
#include "protocol/trigger_block.h"

namespace tenrec::driver {

/// Identity learned from the traffic, served by IOCTL_ZEB_GET_USB_DEVICE_INFO and
/// written into the connection-time log file. Written without a lock at completion.
struct DeviceIdentity {
    std::atomic<std::uint16_t> idVendor{0xFFFF};  // 0xFFFF until a device descriptor was read
    std::atomic<std::uint16_t> idProduct{0xFFFF};
    std::atomic<std::uint8_t> interfaceClass{0};  // 0 until an interface was selected
    std::atomic<std::uint8_t> interfaceSubClass{0};
    std::atomic<std::uint8_t> interfaceProtocol{0};
};

/// What a record's end or a stop condition asks of the caller once it holds no lock.
struct CaptureEffects {
    /// Connection-time logging ended on a trigger stop and its file is to be written
    /// from a work item (it cannot be written at dispatch level).
    bool queueLogWriteOut = false;
};

/// Outcome of writing one record's pieces.
struct RecordWrite {
    std::uint32_t counted = 0;  // bytes of the pieces written, the failed piece counted whole
    bool failed = false;
};

enum class RecordKind : std::uint8_t { Request, Completion };

class MonitorState {
public:
    CaptureBuffer buffer;
    SpinLock recordLock;  // keeps each record whole; guards m_trigger and m_postTriggerCount updates

    // State bytes.
    std::atomic<bool> running{false};
    std::atomic<bool> stop{false};  // a stop condition was reached; running ends at the next completion
    std::atomic<bool> overrunStop{false};  // the stop came from a ring overrun
    std::atomic<bool> memoryError{false};  // a record header could not be allocated
    std::atomic<bool> stoppedByApp{false};
    std::atomic<bool> ringMode{false};  // reported as MONITOR_FLAG_BIT_RING_MODE
    std::atomic<bool> bootLog{false};   // connection-time logging active (MONITOR_FLAG_BIT_BOOT_LOG)
    std::atomic<bool> removal{false};   // query-remove, surprise removal or removal seen
    /// Connection-time logging writes a file when a trigger ends it ("DriverStartRun" bit 1).
    std::atomic<bool> bootLogWritesFile{false};

    // Settings, changed only while not running.
    std::atomic<std::uint32_t> logMaxXferSize{0};
    std::atomic<bool> sizeLimitOn{false};
    std::atomic<std::uint32_t> sizeLimit{0};

    std::atomic<std::uint32_t> sequenceNo{0};  // last SequenceNo handed out; changed under recordLock
    /// Records lost in this run: cut by a full buffer or an overrun, or never built because
    /// their header could not be allocated. Reset at every start.
    std::atomic<std::uint32_t> droppedRecords{0};
    std::atomic<std::int64_t> timeBase{0};  // performance counter at the start
    std::atomic<std::int64_t> frequency{0};
    std::atomic<std::int64_t> startSystemTime{0};

    DeviceIdentity identity;

    /// True while records are written: running and no stop condition reached.
    [[nodiscard]] bool Recording() const noexcept {
        return running.load(std::memory_order_relaxed) && !stop.load(std::memory_order_relaxed);
    }
    /// TimeStamp of a record taken now.
    [[nodiscard]] std::uint64_t TimeStampNow() const noexcept;
    /// Takes the start time and the time base.
    void TakeStartTime() noexcept;

    /// Begins a monitoring run: SequenceNo restarts at 0 and the run gets a new number.
    /// Takes recordLock, so a request is never numbered in one run and counted in another.
    void BeginRun() noexcept;
    /// Number of the run begun last. A completion pairs with its request only when the
    /// request was numbered in the run that records now.
    [[nodiscard]] std::uint32_t Run() const noexcept { return m_run.load(std::memory_order_relaxed); }
    /// The next SequenceNo of the current run. Called under recordLock.
    [[nodiscard]] std::uint32_t NextSequenceNo() noexcept {
        return sequenceNo.fetch_add(1, std::memory_order_relaxed) + 1;
    }

    // Trigger.
    [[nodiscard]] bool TriggerOn() const noexcept {
        return (m_trgControl.load(std::memory_order_relaxed) & protocol::TRG_CONTROL_ON) != 0;
    }
    [[nodiscard]] bool TriggerDetected() const noexcept {
        return m_trgDetected.load(std::memory_order_relaxed) != 0;
    }
    /// Replaces the trigger block (not while running). Its TrgDetected byte is taken as the state.
    void SetTrigger(const protocol::TriggerBlock& block) noexcept;
    /// A consistent copy of the trigger block for one evaluation, TrgDetected included.
    [[nodiscard]] protocol::TriggerBlock TriggerSnapshot() noexcept;
    void ClearTriggerDetected() noexcept { m_trgDetected.store(0, std::memory_order_relaxed); }

    [[nodiscard]] std::uint32_t PostTriggerCount() const noexcept {
        return m_postTriggerCount.load(std::memory_order_relaxed);
    }
    void ResetPostTriggerCount() noexcept { m_postTriggerCount.store(0, std::memory_order_relaxed); }

    /// A header allocation failed: the capture stops with a memory error.
    void SetMemoryError() noexcept;

    /// The check before a record, once the trigger was detected: stops the capture when
    /// the record would take the bytes counted since the trigger to the size limit.
    void CheckPostTrigger(std::uint32_t recordSize, CaptureEffects& effects) noexcept;

    /// Ends a record written under the record lock: turns a failed piece into the right
    /// stop, and counts the record's bytes for the trigger position. Called under recordLock.
    void EndRecord(RecordKind kind, RecordWrite write, bool fired, CaptureEffects& effects) noexcept;

    /// Ends connection-time logging because a trigger stop was reached; when it is to
    /// write a file, asks the caller to queue the write-out.
    void EndBootLogOnTriggerStop(CaptureEffects& effects) noexcept;

private:
    void ApplyTriggerPosition(std::uint32_t extra, CaptureEffects& effects) noexcept;  // under recordLock
    void AddPostTrigger(std::uint32_t bytes, bool checkLimit) noexcept;                // under recordLock

    protocol::TriggerBlock m_trigger{};  // guarded by recordLock; its TrgDetected is m_trgDetected
    std::atomic<std::uint8_t> m_trgDetected{0};
    std::atomic<std::uint8_t> m_trgControl{0};
    std::atomic<std::uint32_t> m_postTriggerCount{0};  // written under recordLock
    std::atomic<std::uint32_t> m_run{0};               // written under recordLock
};

}  // namespace tenrec::driver
