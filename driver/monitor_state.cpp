/*
 * Keeps one device's capture state: the clock base for time stamps, the run counter and sequence
 * number, the trigger settings, the post-trigger byte count, and the stop flags. The trigger block
 * and the sequence reset are changed under recordLock, while everything else uses relaxed atomics.
 * EndRecord takes the outcome of each record write: it counts failures, stops a linear buffer or
 * an overrun ring, applies the trigger position on the first firing record, and advances the
 * post-trigger count. CheckPostTrigger tells whether one more record would reach the size limit.
 */
#include "driver/monitor_state.h"

#include "driver/clock.h"

namespace tenrec::driver {

// Converts the counter delta since timeBase into microseconds at the stored frequency. The result
// is meaningful once TakeStartTime has set both values.
std::uint64_t MonitorState::TimeStampNow() const noexcept {
    return MicrosecondsSince(timeBase.load(std::memory_order_relaxed), QueryPerformanceCount().counter,
                             frequency.load(std::memory_order_relaxed));
}

void MonitorState::TakeStartTime() noexcept {
    startSystemTime.store(QuerySystemTime(), std::memory_order_relaxed);
    // Frequency and base are stored from one query, so later time stamps are measured from this
    // moment at the same frequency.
    const PerformanceCount now = QueryPerformanceCount();
    frequency.store(now.frequency, std::memory_order_relaxed);
    timeBase.store(now.counter, std::memory_order_relaxed);
}

void MonitorState::BeginRun() noexcept {
    // Under the lock, so code holding recordLock never sees the run counter advanced while the
    // sequence number is still left from the previous run.
    SpinLockGuard guard(recordLock);
    sequenceNo.store(0, std::memory_order_relaxed);
    m_run.fetch_add(1, std::memory_order_relaxed);
}

void MonitorState::SetTrigger(const protocol::TriggerBlock& block) noexcept {
    SpinLockGuard guard(recordLock);
    m_trigger = block;
    // TrgDetected and TrgControl are mirrored into atomics so that record handling can read them
    // without the lock.
    m_trgDetected.store(block.TrgDetected, std::memory_order_relaxed);
    m_trgControl.store(block.TrgControl, std::memory_order_relaxed);
}

protocol::TriggerBlock MonitorState::TriggerSnapshot() noexcept {
    SpinLockGuard guard(recordLock);
    protocol::TriggerBlock copy = m_trigger;
    // EndRecord marks detection only in the atomic, so the copy takes the live value instead of
    // the one stored with the block.
    copy.TrgDetected = m_trgDetected.load(std::memory_order_relaxed);
    return copy;
}

void MonitorState::SetMemoryError() noexcept {
    droppedRecords.fetch_add(1, std::memory_order_relaxed);
    memoryError.store(true, std::memory_order_relaxed);
    stop.store(true, std::memory_order_relaxed);
}

void MonitorState::EndBootLogOnTriggerStop(CaptureEffects& effects) noexcept {
    if (!bootLogWritesFile.load(std::memory_order_relaxed)) return;
    // Exchanged so that two records reaching the stop at once queue one write-out.
    if (bootLog.exchange(false, std::memory_order_relaxed)) effects.queueLogWriteOut = true;
}

void MonitorState::CheckPostTrigger(std::uint32_t recordSize, CaptureEffects& effects) noexcept {
    if (!Recording() || !TriggerOn() || !TriggerDetected()) return;
    // For example, a count of 900 plus a 300-byte record against a limit of 1000 gives 1200, so
    // the run stops. The 64-bit sum cannot wrap.
    const std::uint64_t after = std::uint64_t{PostTriggerCount()} + recordSize;
    if (after < sizeLimit.load(std::memory_order_relaxed)) return;
    stop.store(true, std::memory_order_relaxed);
    EndBootLogOnTriggerStop(effects);
}

void MonitorState::ApplyTriggerPosition(std::uint32_t extra, CaptureEffects& effects) noexcept {
    const std::uint32_t position = m_trigger.TrgPosition;
    // Position 0 means nothing more is captured after the trigger, so the run stops at once.
    if (position == 0) {
        stop.store(true, std::memory_order_relaxed);
        EndBootLogOnTriggerStop(effects);
        return;
    }
    // About P percent of the size limit L is still captured: the counter starts at
    // L - P*L/100. Positions above 100 are taken as 100; 64-bit so that P*L cannot wrap.
    const std::uint64_t limit = sizeLimit.load(std::memory_order_relaxed);
    const std::uint64_t percent = position > 100 ? 100 : position;
    // For example, a limit of 1000, position 25 and extra 40 give a start of 790, leaving 210
    // bytes before the limit stops the run. Position 150 counts as 100 and starts at just `extra`.
    const std::uint64_t start = limit - percent * limit / 100 + extra;
    m_postTriggerCount.store(start > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(start),
                             std::memory_order_relaxed);
}

void MonitorState::AddPostTrigger(std::uint32_t bytes, bool checkLimit) noexcept {
    const std::uint64_t sum = std::uint64_t{PostTriggerCount()} + bytes;
    // The count saturates at UINT32_MAX instead of wrapping.
    const std::uint32_t count = sum > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(sum);
    m_postTriggerCount.store(count, std::memory_order_relaxed);
    if (checkLimit && count >= sizeLimit.load(std::memory_order_relaxed))
        stop.store(true, std::memory_order_relaxed);
}

void MonitorState::EndRecord(RecordKind kind, RecordWrite write, bool fired,
                             CaptureEffects& effects) noexcept {
    // A failed write always counts a dropped record. A linear buffer stops at once, while a ring
    // buffer stops only when it reports an overrun, and that also sets overrunStop.
    if (write.failed) {
        droppedRecords.fetch_add(1, std::memory_order_relaxed);
        if (!buffer.Ring()) {
            stop.store(true, std::memory_order_relaxed);
        } else if (buffer.Overrun()) {
            overrunStop.store(true, std::memory_order_relaxed);
            stop.store(true, std::memory_order_relaxed);
        }
    }

    const bool switchOn = sizeLimitOn.load(std::memory_order_relaxed);
    const bool triggerOn = TriggerOn();
    if (fired && !TriggerDetected()) {
        // The first firing record sets the position, whatever the size-limit switch, so a
        // trigger that can only fire at submission ends an unlimited capture as well.
        m_trgDetected.store(1, std::memory_order_relaxed);
        // A firing request record folds its own counted bytes into the start position and returns,
        // so they are not added a second time.
        if (kind == RecordKind::Request) {
            ApplyTriggerPosition(write.counted, effects);
            return;
        }
        // A firing completion record starts from the bare position. Its own bytes are then added
        // by the completion branch below.
        ApplyTriggerPosition(0, effects);
    } else if (kind == RecordKind::Request) {
        // With the size-limit switch off, bytes are counted without a limit check. With it on,
        // bytes are counted only after a detected trigger.
        if (!switchOn) {
            AddPostTrigger(write.counted, false);
        } else if (triggerOn && TriggerDetected()) {
            AddPostTrigger(write.counted, true);
        }
        return;
    }
    // Completion record, after the position of a firing record was applied.
    if (!switchOn) {
        AddPostTrigger(write.counted, false);
    } else if (triggerOn && TriggerDetected()) {
        AddPostTrigger(write.counted, true);
    }
}

}  // namespace tenrec::driver
