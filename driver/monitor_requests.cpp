/*
 * Answers the capture-state control codes against one MonitorState. HandleMonitorRequest picks a
 * handler by code. Each handler first checks the input and output lengths, then writes its answer
 * over the same buffered block at fixed offsets: the size word at 0, the flag word at 2, and a
 * result code at 8 or 12. Every flag is read and stored with relaxed atomics. The handlers that
 * change settings refuse while a run is active. Start resets the per-run state and sets running
 * last. Status clears the stop flags of an ended run, so those flags are reported once.
 */
#include "driver/monitor_requests.h"

#include <algorithm>
#include <cstring>

#include "driver/block_access.h"
#include "driver/clock.h"
#include "platform/kernel/debug_print.h"
#include "protocol/capture_record.h"
#include "protocol/control_blocks.h"
#include "protocol/control_codes.h"

namespace tenrec::driver {
namespace {

using namespace protocol;

// This size is written into the start and stop answers' size word, and it is the most those
// answers report as returned.
constexpr std::uint32_t kStartStopBlockSize = 44;

// A relaxed load reads one flag on its own and gives no ordering against other fields of the
// state.
bool Relaxed(const std::atomic<bool>& flag) noexcept { return flag.load(std::memory_order_relaxed); }

ControlAnswer TooShort() noexcept { return {kStatusInvalidBufferSize, 0}; }

// True only when both the input and the output reach their minimums.
bool Long(const ControlRequest& r, std::uint32_t input, std::uint32_t output) noexcept {
    return r.inputLength >= input && r.outputLength >= output;
}

// A block of `size` bytes answered into an output of `outputLength`: never report more
// than the caller's output holds, and zero what the answer leaves unset.
std::uint32_t Answered(Block& block, std::uint32_t size, std::uint32_t outputLength,
                       std::uint32_t filled) noexcept {
    // For example, size 44 with outputLength 20 reports 20 and zeroes from `filled` up to byte 20.
    // With outputLength 64 it reports 44.
    const std::uint32_t n = std::min(size, outputLength);
    block.Zero(filled, n);
    return n;
}

// The output was checked to hold the whole DriverVersionBlock, so the full block size is always
// reported.
ControlAnswer DriverVersion(MonitorState& s, const ControlRequest& r) noexcept {
    if (!Long(r, kMinDriverVersionInput, sizeof(DriverVersionBlock))) return TooShort();
    Block b(r.systemBuffer);
    b.Put<std::uint16_t>(0, sizeof(DriverVersionBlock));
    b.Put<std::uint16_t>(2, MonitorFlags(s, FlagScope::Basic));
    b.PutBytes(4, kDriverVersionBytes, sizeof kDriverVersionBytes);
    return {kStatusSuccess, sizeof(DriverVersionBlock)};
}

ControlAnswer Status(MonitorState& s, const ControlRequest& r) noexcept {
    // Only the output length is checked, because the request carries no input the handler reads.
    if (r.outputLength < kMinMonitorStatusOutput) return TooShort();
    Block b(r.systemBuffer);
    b.Put<std::uint16_t>(0, sizeof(MonitorStatus));
    // The flags are taken before the clearing below, so this answer still carries the stop bits
    // that the clearing then resets.
    b.Put<std::uint16_t>(2, MonitorFlags(s, FlagScope::Status));
    b.Put<std::uint32_t>(4, 0);
    b.Put<std::uint32_t>(8, s.buffer.Stored());
    b.Put<std::uint32_t>(12, s.buffer.Capacity());
    b.Put<std::uint32_t>(16, 0);
    if (!Relaxed(s.running)) {
        // Reported once: the status request that saw the end of a run consumes it.
        s.stop.store(false, std::memory_order_relaxed);
        s.overrunStop.store(false, std::memory_order_relaxed);
        s.memoryError.store(false, std::memory_order_relaxed);
    }
    return {kStatusSuccess, sizeof(MonitorStatus)};
}

ControlAnswer Start(MonitorState& s, const ControlRequest& r) noexcept {
    if (!Long(r, kMinStartStopLength, kMinStartStopLength)) return TooShort();
    Block b(r.systemBuffer);
    // Read before anything is written, because the same block is the input and the answer. Only
    // the refusal path overwrites word 2.
    const std::uint16_t options = b.Get<std::uint16_t>(2);
    b.Put<std::uint16_t>(0, kStartStopBlockSize);
    const std::uint32_t answered = Answered(b, kStartStopBlockSize, r.outputLength, kMinStartStopLength);

    std::uint16_t word = options;
    bool refused = false;
    bool resultSet = false;
    // Each refusal reason adds its bit to the echoed options word. For example, a removed device
    // that is also running gets both bits and the result DEVICE_REMOVED, and the request fails
    // with device busy.
    if (Relaxed(s.removal)) {
        b.Put<std::uint32_t>(8, ZEB_RESULT_DEVICE_REMOVED);
        word |= MONITOR_FLAG_BIT_REMOVE_DEVICE;
        refused = resultSet = true;
    }
    if (Relaxed(s.bootLog)) {
        word |= MONITOR_FLAG_BIT_BOOT_LOG;
        refused = true;
    }
    if (Relaxed(s.running)) {
        // A removal answer already written takes precedence: the application treats it as the end.
        if (!resultSet) b.Put<std::uint32_t>(8, ZEB_RESULT_RUNNING);
        word |= MONITOR_FLAG_BIT_RUNNING;
        refused = true;
    }
    if (refused) {
        b.Put<std::uint16_t>(2, word);
        return {kStatusDeviceBusy, answered};
    }
    // Without the start bit, nothing in the state changes and the request still succeeds.
    if ((options & START_OPTION_START) == 0) {
        b.Put<std::uint32_t>(8, ZEB_RESULT_NO_START_BIT);
        return {kStatusSuccess, answered};
    }

    const bool ring = (options & START_OPTION_RING) != 0;
    s.ringMode.store(ring, std::memory_order_relaxed);
    // BeginRun resets the sequence number under recordLock. The counters, the trigger detection,
    // the stop flags and the buffer contents are then reset for the new run.
    s.BeginRun();
    s.droppedRecords.store(0, std::memory_order_relaxed);
    s.overrunStop.store(false, std::memory_order_relaxed);
    s.memoryError.store(false, std::memory_order_relaxed);
    s.ClearTriggerDetected();
    s.stop.store(false, std::memory_order_relaxed);
    s.ResetPostTriggerCount();
    s.buffer.Empty();
    s.buffer.SetMode(ring, (options & START_OPTION_STOP_ON_OVERRUN) != 0);
    // With no buffer, the per-run state above is already reset, but running stays false and the
    // request still reports success.
    if (s.buffer.Capacity() == 0) {
        b.Put<std::uint32_t>(8, ZEB_RESULT_NO_BUFFER);
        return {kStatusSuccess, answered};
    }
    // The clock base is taken just before running is stored, so time stamps count from the start
    // of this run.
    s.TakeStartTime();
    s.stoppedByApp.store(false, std::memory_order_relaxed);
    s.running.store(true, std::memory_order_relaxed);
    return {kStatusSuccess, answered};
}

ControlAnswer Stop(MonitorState& s, const ControlRequest& r) noexcept {
    if (!Long(r, kMinStartStopLength, kMinStartStopLength)) return TooShort();
    Block b(r.systemBuffer);
    // Boot logging ends on any stop request, even when no run is active. stoppedByApp is set only
    // when a run was actually ended here.
    s.bootLog.store(false, std::memory_order_relaxed);
    if (Relaxed(s.running)) {
        s.running.store(false, std::memory_order_relaxed);
        s.stoppedByApp.store(true, std::memory_order_relaxed);
    }
    if (const std::uint32_t dropped = s.droppedRecords.load(std::memory_order_relaxed); dropped != 0) {
        kernel::DbgPrint("[TapUsbFilter] run ended with %u record(s) cut or lost\n",
                         static_cast<unsigned>(dropped));
    }
    b.Put<std::uint16_t>(0, kStartStopBlockSize);
    b.Put<std::uint16_t>(2, MonitorFlags(s, FlagScope::Basic));
    if (Relaxed(s.removal)) b.Put<std::uint32_t>(8, ZEB_RESULT_DEVICE_REMOVED);
    // When both lengths reach kStopTimesLength, the local start and stop times are written at
    // their StopBlock offsets and the full 44 bytes are reported. Otherwise the answer is cut to
    // the output.
    if (r.inputLength >= kStopTimesLength && r.outputLength >= kStopTimesLength) {
        const SystemTime started = ToLocalSystemTime(s.startSystemTime.load(std::memory_order_relaxed));
        const SystemTime stopped = ToLocalSystemTime(QuerySystemTime());
        b.PutBytes(offsetof(StopBlock, startTime), &started, sizeof started);
        b.PutBytes(offsetof(StopBlock, stopTime), &stopped, sizeof stopped);
        return {kStatusSuccess, kStartStopBlockSize};
    }
    return {kStatusSuccess, Answered(b, kStartStopBlockSize, r.outputLength, kMinStartStopLength)};
}

// Clears the stop flags that Status would report for an ended run, once a new buffer setting makes
// them stale.
void ClearStopStates(MonitorState& s) noexcept {
    s.overrunStop.store(false, std::memory_order_relaxed);
    s.memoryError.store(false, std::memory_order_relaxed);
    s.stop.store(false, std::memory_order_relaxed);
}

ControlAnswer SetMonitorBuf(MonitorState& s, const ControlRequest& r) noexcept {
    if (!Long(r, kMinSetBlockLength, kMinSetBlockLength)) return TooShort();
    Block b(r.systemBuffer);
    b.Put<std::uint16_t>(0, sizeof(SetMonitorBufBlock));
    // Removal is checked before running, so a removed device answers DEVICE_REMOVED even during a
    // run. Either way, nothing is changed.
    if (Relaxed(s.removal)) {
        b.Put<std::uint32_t>(12, ZEB_RESULT_DEVICE_REMOVED);
    } else if (Relaxed(s.running)) {
        b.Put<std::uint32_t>(12, ZEB_RESULT_RUNNING);
    } else {
        const std::uint32_t requested = b.Get<std::uint32_t>(8);
        std::uint32_t capacity = s.buffer.Capacity();
        // When the requested size equals the current capacity, the allocation is kept: the buffer
        // is only emptied and set back to linear mode without stop-on-overrun. Any other size goes
        // through Allocate, whose result is the capacity that is reported.
        if (requested == capacity) {
            s.buffer.Empty();
            s.buffer.SetMode(false, false);
        } else {
            capacity = s.buffer.Allocate(requested, false);
        }
        b.Put<std::uint32_t>(8, capacity);
        // Also for a request that kept a buffer of 0: the application must not take it as secured.
        b.Put<std::uint32_t>(12, capacity == 0 ? ZEB_RESULT_NO_BUFFER : ZEB_RESULT_DONE);
        ClearStopStates(s);
    }
    b.Put<std::uint16_t>(2, MonitorFlags(s, FlagScope::WithStop));
    return {kStatusSuccess, sizeof(SetMonitorBufBlock)};
}

ControlAnswer SetMaxXferSize(MonitorState& s, const ControlRequest& r) noexcept {
    if (!Long(r, kMinSetBlockLength, kMinSetBlockLength)) return TooShort();
    Block b(r.systemBuffer);
    b.Put<std::uint16_t>(0, sizeof(SetMaxXferSizeBlock));
    if (Relaxed(s.running)) {
        b.Put<std::uint32_t>(12, ZEB_RESULT_RUNNING);
    } else {
        const std::uint32_t requested = b.Get<std::uint32_t>(8);
        // The request is clamped to kMaxLogMaxXferSize. The value in force is then written back at
        // offset 8 in both branches, so a refused request also learns the current limit.
        s.logMaxXferSize.store(std::min(requested, kMaxLogMaxXferSize), std::memory_order_relaxed);
        b.Put<std::uint32_t>(12, ZEB_RESULT_DONE);
    }
    b.Put<std::uint32_t>(8, s.logMaxXferSize.load(std::memory_order_relaxed));
    b.Put<std::uint16_t>(2, MonitorFlags(s, FlagScope::WithStop));
    return {kStatusSuccess, sizeof(SetMaxXferSizeBlock)};
}

ControlAnswer BufferInfo(MonitorState& s, const ControlRequest& r) noexcept {
    if (!Long(r, kMinBufferInfoInput, sizeof(BufferInfoBlock))) return TooShort();
    Block b(r.systemBuffer);
    b.Put<std::uint16_t>(0, sizeof(BufferInfoBlock));
    b.Put<std::uint16_t>(2, MonitorFlags(s, FlagScope::WithStop));
    // Offsets 4 and 16 are always answered as 0.
    b.Put<std::uint32_t>(4, 0);
    b.Put<std::uint32_t>(8, s.buffer.Capacity());
    b.Put<std::uint32_t>(12, s.logMaxXferSize.load(std::memory_order_relaxed));
    b.Put<std::uint32_t>(16, 0);
    return {kStatusSuccess, sizeof(BufferInfoBlock)};
}

ControlAnswer SetAppMonitor(MonitorState& s, const ControlRequest& r) noexcept {
    if (!Long(r, kMinSetBlockLength, kMinSetBlockLength)) return TooShort();
    Block b(r.systemBuffer);
    b.Put<std::uint16_t>(0, sizeof(AppMonitorBlock));
    if (Relaxed(s.running)) {
        b.Put<std::uint32_t>(12, ZEB_RESULT_RUNNING);
    } else {
        // The option bit comes from offset 4 and the limit from offset 8. The limit is stored
        // whether or not the bit is set.
        s.sizeLimitOn.store((b.Get<std::uint32_t>(4) & APP_MONITOR_OPTION_SIZE_LIMIT) != 0,
                            std::memory_order_relaxed);
        s.sizeLimit.store(b.Get<std::uint32_t>(8), std::memory_order_relaxed);
        b.Put<std::uint32_t>(12, ZEB_RESULT_DONE);
    }
    b.Put<std::uint16_t>(2, MonitorFlags(s, FlagScope::WithStop));
    return {kStatusSuccess, sizeof(AppMonitorBlock)};
}

ControlAnswer SetAppTrigger(MonitorState& s, const ControlRequest& r) noexcept {
    if (!Long(r, kMinAppTriggerLength, kMinAppTriggerLength)) return TooShort();
    Block b(r.systemBuffer);
    b.Put<std::uint16_t>(0, sizeof(AppTriggerBlock));
    if (Relaxed(s.running)) {
        b.Put<std::uint32_t>(8, ZEB_RESULT_RUNNING);
    } else {
        TriggerBlock trigger{};
        // The trigger is copied out of the block into a local before SetTrigger stores it under
        // the lock.
        b.CopyOut(offsetof(AppTriggerBlock, trigger), &trigger, sizeof trigger);
        s.SetTrigger(trigger);
        b.Put<std::uint32_t>(8, ZEB_RESULT_DONE);
    }
    b.Put<std::uint16_t>(2, MonitorFlags(s, FlagScope::WithStop));
    return {kStatusSuccess, sizeof(AppTriggerBlock)};
}

ControlAnswer MonitorLength(MonitorState& s, const ControlRequest& r) noexcept {
    // Only the four bytes of the stored length are written and reported.
    if (r.outputLength < kMinMonitorLengthOutput) return TooShort();
    Block b(r.systemBuffer);
    b.Put<std::uint32_t>(0, s.buffer.Stored());
    return {kStatusSuccess, 4};
}

ControlAnswer ReadData(MonitorState& s, const ControlRequest& r) noexcept {
    const std::uint32_t stored = s.buffer.Stored();
    // On these failures the answer's information carries the stored byte count, not a length
    // written.
    if (r.inputLength < kMinReadMonitorDataInput) return {kStatusInvalidBufferSize, stored};
    const std::uint32_t count = Block(r.systemBuffer).Get<std::uint32_t>(0);
    if (count == 0 || r.directOutput.empty()) return {kStatusInvalidBufferSize, stored};
    if (count > r.directOutput.size()) return {kStatusBufferTooSmall, 0};
    // More than is stored: nothing is read, and the answer tells how much there is.
    if (!s.buffer.Read(r.directOutput.first(count))) return {kStatusInvalidBufferSize, s.buffer.Stored()};
    return {kStatusSuccess, count};
}

// This request checks no lengths and writes no answer bytes.
ControlAnswer ReadPointHosei(MonitorState& s) noexcept {
    s.buffer.CorrectReadPoint();
    return {kStatusSuccess, 0};
}

ControlAnswer UsbDeviceInfo(MonitorState& s, const ControlRequest& r) noexcept {
    if (!Long(r, kMinUsbDeviceInfoLength, kMinUsbDeviceInfoLength)) return TooShort();
    Block b(r.systemBuffer);
    b.Put<std::uint16_t>(0, sizeof(UsbDeviceInfoBlock));
    b.Put<std::uint16_t>(2, MonitorFlags(s, FlagScope::Basic));
    b.Put<std::uint16_t>(4, 0);
    b.Put<std::uint16_t>(6, sizeof(UsbDeviceInfoBlock));
    b.Put<std::uint16_t>(8, s.identity.idVendor.load(std::memory_order_relaxed));
    b.Put<std::uint16_t>(10, s.identity.idProduct.load(std::memory_order_relaxed));
    b.Put<std::uint8_t>(12, s.identity.interfaceClass.load(std::memory_order_relaxed));
    b.Put<std::uint8_t>(13, s.identity.interfaceSubClass.load(std::memory_order_relaxed));
    b.Put<std::uint8_t>(14, s.identity.interfaceProtocol.load(std::memory_order_relaxed));
    // The whole output is returned; what lies past the 15 bytes is zero, not stale input.
    b.Zero(sizeof(UsbDeviceInfoBlock), r.outputLength);
    return {kStatusSuccess, r.outputLength};
}

}  // namespace

// Four bits reflect state in every scope. Status adds the trigger and memory-error bits and then
// falls through, so it also carries the two stop bits of WithStop. The return after the switch is
// reached only for a value outside the three enumerators.
std::uint16_t MonitorFlags(const MonitorState& s, FlagScope scope) noexcept {
    std::uint16_t flags = 0;
    if (Relaxed(s.running)) flags |= MONITOR_FLAG_BIT_RUNNING;
    if (Relaxed(s.bootLog)) flags |= MONITOR_FLAG_BIT_BOOT_LOG;
    if (Relaxed(s.ringMode)) flags |= MONITOR_FLAG_BIT_RING_MODE;
    if (Relaxed(s.removal)) flags |= MONITOR_FLAG_BIT_REMOVE_DEVICE;
    switch (scope) {
        case FlagScope::Basic:
            return flags;
        case FlagScope::Status:
            if (s.TriggerDetected()) flags |= MONITOR_FLAG_BIT_TRIGGERED;
            if (Relaxed(s.memoryError)) flags |= MONITOR_FLAG_BIT_MEMORY_ERROR;
            [[fallthrough]];
        case FlagScope::WithStop:
            if (Relaxed(s.overrunStop)) flags |= MONITOR_FLAG_BIT_OVERRUN_STOP;
            if (Relaxed(s.stop)) flags |= MONITOR_FLAG_BIT_MONITOR_STOP;
            return flags;
    }
    return flags;
}

bool HandleMonitorRequest(MonitorState& state, const ControlRequest& request,
                          ControlAnswer& answer) noexcept {
    // An unknown code returns false and leaves `answer` as it was.
    switch (request.code) {
        case IOCTL_ZEB_GET_DRIVER_VERSION:
            answer = DriverVersion(state, request);
            return true;
        case IOCTL_ZEB_MONITOR_STATUS:
            answer = Status(state, request);
            return true;
        case IOCTL_ZEB_START_MONITOR:
            answer = Start(state, request);
            return true;
        case IOCTL_ZEB_STOP_MONITOR:
            answer = Stop(state, request);
            return true;
        case IOCTL_ZEB_SET_MONITOR_BUF:
            answer = SetMonitorBuf(state, request);
            return true;
        case IOCTL_ZEB_SET_MAX_XFER_SIZE:
            answer = SetMaxXferSize(state, request);
            return true;
        case IOCTL_ZEB_GET_BUFFER_INFO:
            answer = BufferInfo(state, request);
            return true;
        case IOCTL_ZEB_SET_APP_MONITOR:
            answer = SetAppMonitor(state, request);
            return true;
        case IOCTL_ZEB_SET_APP_TRIGGER:
            answer = SetAppTrigger(state, request);
            return true;
        case IOCTL_ZEB_GET_MONITOR_LENGTH:
            answer = MonitorLength(state, request);
            return true;
        case IOCTL_ZEB_READ_MONITOR_DATA:
            answer = ReadData(state, request);
            return true;
        case IOCTL_ZEB_DRIVER_READPOINT_HOSEI:
            answer = ReadPointHosei(state);
            return true;
        case IOCTL_ZEB_GET_USB_DEVICE_INFO:
            answer = UsbDeviceInfo(state, request);
            return true;
        default:
            return false;
    }
}

}  // namespace tenrec::driver
