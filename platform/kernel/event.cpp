#include "platform/kernel/event.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

#include "platform/kernel/bugcheck.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/ntstatus.h"

namespace tenrec::kernel {
namespace {

// Marks an initialised event so that waiting on anything else is caught.
constexpr UCHAR kEventObjectType = 0x45;

// A thread blocked on an event. A set hands the event straight to waiters (all of
// them for a notification event, the oldest for a synchronization event), so a
// set followed at once by a reset or by a second set loses nothing.
struct Waiter {
    PKEVENT event;
    bool released = false;
};

struct WaitBucket {
    std::mutex mutex;
    std::condition_variable changed;
    std::condition_variable parked;  // a thread began to wait (WaitForEventWaiters)
    std::list<Waiter*> waiters;      // guarded by mutex, oldest first
};

WaitBucket& BucketOf(const void* object) {
    static std::array<WaitBucket, 64> buckets;
    return buckets[std::hash<const void*>{}(object) % buckets.size()];
}

// Called under the bucket's lock.
bool TryConsume(KEVENT& event) {
    if (event.Header.SignalState == 0) {
        return false;
    }
    if (event.Header.Type == kEventObjectType + SynchronizationEvent) {
        event.Header.SignalState = 0;
    }
    return true;
}

// Converts a Windows timeout (relative when negative, absolute system time when positive) to a length.
std::chrono::nanoseconds RelativeWait(const LARGE_INTEGER& timeout) {
    LONGLONG units = timeout.QuadPart;
    if (units > 0) {
        LARGE_INTEGER now{};
        KeQuerySystemTime(&now);
        units = units > now.QuadPart ? units - now.QuadPart : 0;
    } else {
        units = -units;
    }
    return std::chrono::nanoseconds(units) * 100;
}

}  // namespace

void KeInitializeEvent(PKEVENT event, EVENT_TYPE type, BOOLEAN state) noexcept {
    event->Header.Type = static_cast<UCHAR>(kEventObjectType + type);
    event->Header.SignalState = state != 0 ? 1 : 0;
}

LONG KeSetEvent(PKEVENT event, KPRIORITY /*increment*/, BOOLEAN /*wait*/) noexcept {
    WaitBucket& bucket = BucketOf(event);
    LONG previous = 0;
    {
        std::lock_guard lock(bucket.mutex);
        previous = event->Header.SignalState;
        const bool releaseOne = event->Header.Type == kEventObjectType + SynchronizationEvent;
        bool released = false;
        for (auto waiter = bucket.waiters.begin(); waiter != bucket.waiters.end();) {
            if ((*waiter)->event != event || (releaseOne && released)) {
                ++waiter;
                continue;
            }
            (*waiter)->released = true;
            released = true;
            waiter = bucket.waiters.erase(waiter);
        }
        if (!releaseOne || !released) {
            event->Header.SignalState = 1;
        }
    }
    // The event may be gone as soon as the lock is released (its waiter returns),
    // so only the bucket is touched from here on.
    bucket.changed.notify_all();
    return previous;
}

LONG KeResetEvent(PKEVENT event) noexcept {
    std::lock_guard lock(BucketOf(event).mutex);
    const LONG previous = event->Header.SignalState;
    event->Header.SignalState = 0;
    return previous;
}

void KeClearEvent(PKEVENT event) noexcept { (void)KeResetEvent(event); }

LONG KeReadStateEvent(PKEVENT event) noexcept {
    std::lock_guard lock(BucketOf(event).mutex);
    return event->Header.SignalState;
}

NTSTATUS KeWaitForSingleObject(PVOID object, KWAIT_REASON /*waitReason*/, KPROCESSOR_MODE /*waitMode*/,
                               BOOLEAN /*alertable*/, PLARGE_INTEGER timeout) noexcept {
    auto* event = static_cast<PKEVENT>(object);
    if (event->Header.Type != kEventObjectType + NotificationEvent &&
        event->Header.Type != kEventObjectType + SynchronizationEvent) {
        KeBugCheckEx(DRIVER_VERIFIER_IOMANAGER_VIOLATION, "KeWaitForSingleObject on an uninitialised event",
                     reinterpret_cast<ULONG_PTR>(object));
    }
    const bool poll = timeout != nullptr && timeout->QuadPart == 0;
    if (KeGetCurrentIrql() > DISPATCH_LEVEL || (KeGetCurrentIrql() == DISPATCH_LEVEL && !poll)) {
        KeBugCheckEx(IRQL_NOT_LESS_OR_EQUAL, "KeWaitForSingleObject waits at DISPATCH_LEVEL",
                     KeGetCurrentIrql());
    }
    WaitBucket& bucket = BucketOf(event);
    std::unique_lock lock(bucket.mutex);
    if (TryConsume(*event)) {
        return STATUS_SUCCESS;
    }
    if (poll) {
        return STATUS_TIMEOUT;
    }
    Waiter self{event};
    bucket.waiters.push_back(&self);
    bucket.parked.notify_all();
    if (timeout == nullptr) {
        bucket.changed.wait(lock, [&] { return self.released; });
        return STATUS_SUCCESS;
    }
    const auto deadline = std::chrono::steady_clock::now() + RelativeWait(*timeout);
    if (bucket.changed.wait_until(lock, deadline, [&] { return self.released; })) {
        return STATUS_SUCCESS;
    }
    bucket.waiters.remove(&self);
    return STATUS_TIMEOUT;
}

bool WaitForEventWaiters(PKEVENT event, std::size_t count, std::chrono::milliseconds timeout) {
    WaitBucket& bucket = BucketOf(event);
    std::unique_lock lock(bucket.mutex);
    return bucket.parked.wait_for(lock, timeout, [&] {
        const auto waiting = std::count_if(bucket.waiters.begin(), bucket.waiters.end(),
                                           [event](const Waiter* w) { return w->event == event; });
        return static_cast<std::size_t>(waiting) >= count;
    });
}

NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE /*waitMode*/, BOOLEAN /*alertable*/,
                                PLARGE_INTEGER interval) noexcept {
    CheckIrqlAtMost(APC_LEVEL, "KeDelayExecutionThread above APC_LEVEL");
    std::this_thread::sleep_for(RelativeWait(*interval));
    return STATUS_SUCCESS;
}

}  // namespace tenrec::kernel
