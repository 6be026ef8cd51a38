#include "app/engine/monitor_threads.h"

#include <algorithm>
#include <vector>

#include "app/engine/debug_trace.h"
#include "app/engine/driver_read.h"
#include "app/engine/monitor_status.h"
#include "app/engine/record_recognition.h"
#include "platform/win32/control_device.h"
#include "protocol/capture_record.h"
#include "protocol/control_codes.h"

namespace tenrec::engine {
namespace {

using document::AppMessage;

// The status loop and the readers pause briefly while nothing new comes, instead of polling
// at once: on two cores an idle busy loop would take the processor from the very traffic it
// captures. The pause starts short and grows, and any data resets it, so a busy driver is
// still drained as fast as it fills (64 MiB of driver buffer cover far more than the longest
// pause).
constexpr std::chrono::microseconds kFirstIdlePause{100};
constexpr std::chrono::microseconds kLongestIdlePause{10000};
// How long a reader waits for more bytes of a record that is not complete yet.
constexpr std::uint32_t kIncompleteRecordWaitMs = 5;
// The readers' waits for data are bounded so that they look at the stop request now and then.
constexpr std::uint32_t kReaderIdleWaitMs = 100;
// Driver-monitor mode only watches the fill level.
constexpr std::uint32_t kDriverModePollMs = 100;

class IdlePause {
public:
    void Reset() noexcept { m_next = kFirstIdlePause; }
    void Sleep() {
        std::this_thread::sleep_for(m_next);
        m_next = std::min(m_next * 2, kLongestIdlePause);
    }

private:
    std::chrono::microseconds m_next = kFirstIdlePause;
};

void PostProgress(document::DocumentSink& sink, std::uintptr_t what, std::intptr_t value) {
    static_cast<void>(sink.Post(AppMessage::WM_APP_PROGRESS, what, value));
}

enum class ReaderWake { Data, Stop, Break, Timeout };

// Waits for the stop event, the data event or the forced break (in that priority).
ReaderWake WaitForReaderEvent(const CMonitorObj& monitor, std::uint32_t milliseconds) {
    const win32::Event* events[] = {&monitor.StopEvent(), &monitor.DataEvent(), &monitor.KyouseiBreakEvent()};
    const std::uint32_t r = win32::WaitForMultipleObjects(events, false, milliseconds);
    switch (r) {
        case win32::WAIT_OBJECT_0:
            return ReaderWake::Stop;
        case win32::WAIT_OBJECT_0 + 1:
            return ReaderWake::Data;
        case win32::WAIT_OBJECT_0 + 2:
            return ReaderWake::Break;
        default:
            return ReaderWake::Timeout;
    }
}

bool IsSignalled(const win32::Event& event) {
    return win32::WaitForSingleObject(event, 0) == win32::WAIT_OBJECT_0;
}

enum class ReaderGate { Read, Again, End };

// Before each pass of a reader. With fewer bytes present than a record needs to be recognised
// (`enough` false) it waits for data and ends on the stop event or the forced break; with
// enough it ends only when either is already signalled. `reader` names the reader in traces.
ReaderGate PassReaderGate(const CMonitorObj& monitor, bool enough, const char* reader) {
    if (!enough) {
        switch (WaitForReaderEvent(monitor, kReaderIdleWaitMs)) {
            case ReaderWake::Stop:
                DebugTrace(" %s() : WaitForMultipleObject() => StopEvent Signal!! **** \n", reader);
                return ReaderGate::End;
            case ReaderWake::Break:
                DebugTrace(" %s() : WaitForMultipleObject() => Kyousei Break Event Signal!! **** \n", reader);
                return ReaderGate::End;
            case ReaderWake::Data:
            case ReaderWake::Timeout:
                return ReaderGate::Again;
        }
    }
    if (IsSignalled(monitor.KyouseiBreakEvent())) {
        DebugTrace(" %s() : WaitForMultipleObject(0) => Kyousei Break Event Signal!! **** \n", reader);
        return ReaderGate::End;
    }
    if (IsSignalled(monitor.StopEvent())) {
        DebugTrace(" %s() : WaitForMultipleObject(0) => StopEvent Signal!! **** \n", reader);
        return ReaderGate::End;
    }
    return ReaderGate::Read;
}

// Moves `length` stored bytes from the driver into the ring buffer. Returns false when the
// run must end (read failure or ring buffer refusal), with `status` updated.
bool DrainDriver(CMonitorObj& monitor, std::uint32_t length, std::vector<std::uint8_t>& transfer,
                 std::uint32_t& status) {
    CRingBuffer& ring = *monitor.RingBuffer();
    const DriverReadEnd end =
        ReadDriverData(monitor.Device(), length, transfer, [&](std::span<const std::uint8_t> piece) {
            if (!ring.Push(piece)) return false;
            win32::SetEvent(monitor.DataEvent());
            return true;
        });
    switch (end) {
        case DriverReadEnd::Complete:
            return true;
        case DriverReadEnd::ReadFailed:
            status |= kStatusSystemCallFailed;
            return false;
        case DriverReadEnd::Refused:
            monitor.SetStopRequest();
            if (ring.Overrun()) {
                status |= kStatusAppRingOverrun;
                DebugTrace("[Tenrec::APP] *** App_RingBuf : OverRun!!!! ***\n");
            } else {
                status |= kStatusAppBufferFull;
            }
            return false;
    }
    return false;
}

struct LoopOutcome {
    std::uint32_t status = kStatusSuccess;
    bool endedByStopRequest = false;  // the loop saw the stop request, not an end of its own
};

LoopOutcome StatusLoop(CMonitorObj& monitor) {
    document::DocumentSink& sink = monitor.Sink();
    CRingBuffer* ring = monitor.RingBuffer();
    LoopOutcome outcome;
    std::uint32_t& status = outcome.status;
    bool end = false;
    bool stopped = false;
    bool triggerPosted = false;
    std::uint32_t lastPercent = 0;
    std::vector<std::uint8_t> transfer(ring != nullptr ? protocol::kMaxReadChunk : 0);
    IdlePause pause;

    PostProgress(sink, document::kProgressReset, 0);
    while (true) {
        if (monitor.StopRequested()) {
            outcome.endedByStopRequest = true;
            break;
        }
        protocol::MonitorStatus block{};
        block.size = sizeof block;
        if (!monitor.Request(protocol::IOCTL_ZEB_MONITOR_STATUS,
                             std::span(reinterpret_cast<std::uint8_t*>(&block), sizeof block))) {
            status = kStatusSystemCallFailed;
            return outcome;
        }
        const std::uint16_t flags = block.wMonitorFlag;
        std::uint32_t length = block.dwMonitorLength;
        if ((flags & protocol::MONITOR_FLAG_BIT_REMOVE_DEVICE) != 0) {
            DebugTrace(" *** MONITOR_FLAG_BIT_REMOVE_DEVICE !!!! Device Removed ***\n");
            status = kStatusDeviceRemoved;
            end = true;
        } else {
            end = stopped && length == 0;
        }
        if ((flags & protocol::MONITOR_FLAG_BIT_MEMORY_ERROR) != 0) {
            DebugTrace(" *** MONITOR_FLAG_BIT_MEMORY_ERROR !!!! can't allocate memory ***\n");
            status = kStatusMemoryError;
            end = true;
        }
        if ((flags & protocol::MONITOR_FLAG_BIT_OVERRUN_STOP) != 0) {
            DebugTrace(" *** MONITOR_FLAG_BIT_OVERRUN_STOP !!!! OVERRUN ***  (wMonitorFlag:0x%x) \n", flags);
            status = kStatusDriverOverrun;
            stopped = true;
        }
        if ((flags & protocol::MONITOR_FLAG_BIT_MONITOR_STOP) != 0) {
            DebugTrace(" *** MONITOR_FLAG_BIT_MONITOR_STOP !!!! ***  (wMonitorFlag:0x%x) \n", flags);
            stopped = true;
        }
        if (stopped) monitor.NoteDriverStopped();
        if ((flags & protocol::MONITOR_FLAG_BIT_TRIGGERED) != 0 && !triggerPosted) {
            triggerPosted = true;
            monitor.NoteTrigger();
            static_cast<void>(sink.PostStatusText(kTriggerDetectedText, kTriggerColourMonitorThread));
        }
        if (end || stopped) DebugTrace("    ...remain MonitorStatus.dwMonitorLength = %u\n", length);

        if (ring != nullptr) {
            const bool held = monitor.DrainHeldUntilDriverStops() && !stopped && !end;
            if (held) length = 0;
            if (!held && !DrainDriver(monitor, length, transfer, status)) end = true;
            if (ring->Capacity() != 0) {
                const auto percent =
                    static_cast<std::uint32_t>(std::uint64_t{ring->Filled()} * 100 / ring->Capacity());
                if (percent != lastPercent) {
                    lastPercent = percent;
                    PostProgress(sink, document::kProgressSetPosition, percent);
                }
            }
            if ((status & 0x2) != 0) DebugTrace(" !!! BUF OVERRUN!!!  mStatus=0x%X \n", status);
            if (monitor.PollPause() != 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(monitor.PollPause()));
            if (length == 0 && !end) {
                pause.Sleep();
            } else {
                pause.Reset();
            }
        } else {
            if (block.dwMonitorBufSize != 0) {
                const auto percent =
                    static_cast<std::uint32_t>(std::uint64_t{length} * 100 / block.dwMonitorBufSize);
                if (percent != lastPercent) {
                    lastPercent = percent;
                    PostProgress(sink, document::kProgressSetPosition, percent);
                }
            } else {
                DebugTrace(" (*DriverMonitorMode*)   MonitorStatus.dwMonitorBufSize = 0 !!! \n");
            }
            // The stop event ends the pause early, so a stop command is not kept waiting.
            static_cast<void>(win32::WaitForSingleObject(monitor.StopEvent(), kDriverModePollMs));
            if (end || stopped) break;
        }
        if (end) break;
    }
    return outcome;
}

// After a stop command the driver still holds what it captured since the last poll; taking
// it into the ring buffer keeps the capture whole up to the stop. The run's result stays that
// of the loop: a tail that does not fit is simply not kept.
void DrainAfterStop(CMonitorObj& monitor) {
    protocol::MonitorStatus block{};
    block.size = sizeof block;
    if (!monitor.Request(protocol::IOCTL_ZEB_MONITOR_STATUS,
                         std::span(reinterpret_cast<std::uint8_t*>(&block), sizeof block))) {
        return;
    }
    std::vector<std::uint8_t> transfer(protocol::kMaxReadChunk);
    std::uint32_t ignored = kStatusSuccess;
    static_cast<void>(DrainDriver(monitor, block.dwMonitorLength, transfer, ignored));
}

void PostMonitorDone(document::DocumentSink& sink, std::uint32_t status) {
    while (!sink.Post(AppMessage::WM_APP_MONITOR_DONE, 0, static_cast<std::intptr_t>(status))) {
        std::this_thread::sleep_for(kPostRetryPeriod);
    }
}

}  // namespace

void KyouseiStop(CMonitorObj& monitor) {
    if (!monitor.KyouseiBreakEvent()) return;
    DebugTrace(" *** MonitorObj::KyouseiStop() ***  => SetEvent( m_hKyouseiBreakEvent ) !!! \n");
    win32::SetEvent(monitor.KyouseiBreakEvent());
}

std::uint32_t MonitorThread(CMonitorObj& monitor) {
    DebugTrace("\n\n +======= Start MonitorThread =======+ \n\n");
    std::uint32_t status = monitor.Start();
    if (status == kStatusSuccess) {
        const LoopOutcome outcome = StatusLoop(monitor);
        status = outcome.status;
        monitor.Stop();
        if (outcome.endedByStopRequest && monitor.RingBuffer() != nullptr && !IsErrorStatus(status)) {
            DrainAfterStop(monitor);
        }
    }
    DebugTrace("\n\n +------ End  MonitorThread : [ mStatus = 0x%X ] -------+ \n", status);
    monitor.SetStatus(status);
    KyouseiStop(monitor);
    if (std::atomic<bool>* running = monitor.MonitoringRunningFlag()) running->store(false);
    PostMonitorDone(monitor.Sink(), status);
    return status;
}

std::uint32_t MonitorThreadRead(CMonitorObj& monitor) {
    DebugTrace("\n\n +======= Start MonitorThreadRead =======+ \n\n");
    const CRingBuffer* ring = monitor.RingBuffer();
    const std::uint32_t result =
        ring != nullptr && ring->IsRing() ? MonitorNowRead_FreeRun(monitor) : MonitorNowRead(monitor);
    DebugTrace("\n\n +------ End  MonitorThreadRead : [ mStatus = 0x%X ] -------+ \n", result);
    return result;
}

std::uint32_t MonitorNowRead(CMonitorObj& monitor) {
    CRingBuffer* ring = monitor.RingBuffer();
    if (ring == nullptr) return 0;
    const std::uint8_t* memory = ring->Memory();
    const std::uint32_t maxRecordSize = monitor.MaxRecordSize();
    RecordReceiver* receiver = monitor.Receiver();
    std::uint32_t b = 0;

    while (!monitor.StopRequested()) {
        const std::uint32_t c = ring->Stored();
        switch (PassReaderGate(monitor, c - b >= kRecognitionBytes, "MonitorNowRead")) {
            case ReaderGate::End:
                return 0;
            case ReaderGate::Again:
                continue;
            case ReaderGate::Read:
                break;
        }
        // Every complete record present is taken before the events are looked at again.
        const std::span<const std::uint8_t> present(memory, c);
        bool incomplete = false;
        while (c - b >= kRecognitionBytes) {
            const std::size_t z = FindNextZ(present, b);
            if (z >= c) {
                b = c;
                break;
            }
            b = static_cast<std::uint32_t>(z);
            if (c - b < kRecognitionBytes) break;
            const Recognition r = RecognizeRecord(present.subspan(b), maxRecordSize);
            if (!r.record) {
                b += r.skip;
                continue;
            }
            if (c - b < r.recordSize) {
                incomplete = true;
                break;
            }
            if ((r.flags & protocol::RECORD_TRIGGER) != 0) {
                static_cast<void>(
                    monitor.Sink().PostStatusText(kTriggerDetectedText, kTriggerColourReaderThread));
            }
            monitor.CountPacket();
            if (receiver != nullptr) receiver->OnRecord(present.subspan(b, r.recordSize));
            b += r.recordSize;
        }
        if (incomplete) static_cast<void>(WaitForReaderEvent(monitor, kIncompleteRecordWaitMs));
    }
    return 0;
}

std::uint32_t MonitorNowRead_FreeRun(CMonitorObj& monitor) {
    CRingBuffer* ring = monitor.RingBuffer();
    const std::span<std::uint8_t> analysis = monitor.KaisekiBuffer();
    if (ring == nullptr || analysis.size() < kRecognitionBytes) return 1;
    const std::uint32_t maxRecordSize = monitor.MaxRecordSize();
    RecordReceiver* receiver = monitor.Receiver();

    while (!monitor.StopRequested()) {
        std::uint32_t total = ring->Stored();
        switch (PassReaderGate(monitor, total >= kRecognitionBytes, "MonitorNowRead_FreeRun")) {
            case ReaderGate::End:
                return 1;
            case ReaderGate::Again:
                continue;
            case ReaderGate::Read:
                break;
        }
        // One peek covers as many records as the analysis buffer holds; each is handed on as a
        // contiguous copy, and the bytes passed are then taken from the ring in one step.
        total = std::min<std::uint32_t>(total, static_cast<std::uint32_t>(analysis.size()));
        if (!ring->Peek(analysis.first(total))) continue;
        const std::span<const std::uint8_t> peeked = analysis.first(total);
        std::uint32_t s = 0;
        while (total - s >= kRecognitionBytes) {
            const Recognition r = RecognizeRecord(peeked.subspan(s), maxRecordSize);
            if (!r.record) {
                s = static_cast<std::uint32_t>(FindNextZ(peeked, s + r.skip));
                continue;
            }
            if (total - s < r.recordSize) break;
            monitor.CountPacket();
            if ((r.flags & protocol::RECORD_TRIGGER) != 0) {
                static_cast<void>(
                    monitor.Sink().PostStatusText(kTriggerDetectedText, kTriggerColourReaderThread));
            }
            if (receiver != nullptr && monitor.ApplicationMode())
                receiver->OnRecord(peeked.subspan(s, r.recordSize));
            s += r.recordSize;
        }
        if (s > 0) {
            static_cast<void>(ring->Skip(s));
        } else {
            static_cast<void>(WaitForReaderEvent(monitor, kIncompleteRecordWaitMs));
        }
    }
    return 1;
}

MonitorThreads::MonitorThreads(CMonitorObj& monitor) {
    m_monitor = std::thread([this, &monitor] {
        MonitorThread(monitor);
        const std::lock_guard guard(m_lock);
        m_monitorDone = true;
        m_doneChanged.notify_all();
    });
    if (monitor.ApplicationMode() && monitor.RingBuffer() != nullptr) {
        try {
            m_reader = std::thread([&monitor] { MonitorThreadRead(monitor); });
        } catch (...) {
            // A run without its reader ends at once; the monitor thread stops the driver and
            // must be waited for here, as a joinable thread may not be destroyed.
            monitor.RequestStop();
            m_monitor.join();
            throw;
        }
    }
}

MonitorThreads::~MonitorThreads() { Join(); }

bool MonitorThreads::WaitForMonitorThread(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_lock);
    return m_doneChanged.wait_for(lock, timeout, [this] { return m_monitorDone; });
}

void MonitorThreads::Join() {
    if (m_monitor.joinable()) m_monitor.join();
    if (m_reader.joinable()) m_reader.join();
}

}  // namespace tenrec::engine
