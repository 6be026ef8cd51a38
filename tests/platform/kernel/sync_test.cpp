// Spin locks with IRQL tracking, events and waits, interlocked counts.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/kernel/wdm.h"

namespace tenrec::kernel {
namespace {

// Raising to DPC from PASSIVE returns PASSIVE as the old level. The nested acquire, already at
// DISPATCH, returns DISPATCH. Releasing the inner lock first therefore stays at DISPATCH, and only
// the outer release restores PASSIVE.
TEST(SpinLockTest, RaisesToDispatchLevelAndRestoresTheCallersLevel) {
    KSPIN_LOCK outer;
    KSPIN_LOCK inner;
    KeInitializeSpinLock(&outer);
    KeInitializeSpinLock(&inner);
    ASSERT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
    const KIRQL outerOld = KeAcquireSpinLockRaiseToDpc(&outer);
    EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
    EXPECT_TRUE(KeSpinLockHeldByCurrentThread(&outer));
    KIRQL innerOld = PASSIVE_LEVEL;
    KeAcquireSpinLock(&inner, &innerOld);  // nested, as record lock then buffer lock
    EXPECT_EQ(innerOld, DISPATCH_LEVEL);
    KeReleaseSpinLock(&inner, innerOld);
    EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
    KeReleaseSpinLock(&outer, outerOld);
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
    EXPECT_FALSE(KeSpinLockHeldByCurrentThread(&outer));
}

TEST(SpinLockTest, ExcludesOtherThreads) {
    KSPIN_LOCK lock;
    KeInitializeSpinLock(&lock);
    // A plain, non-atomic counter: any overlap between threads would lose increments and leave it
    // below 4 × 20000 = 80000.
    std::uint64_t unguarded = 0;  // only ever touched under the lock
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                const KIRQL old = KeAcquireSpinLockRaiseToDpc(&lock);
                ++unguarded;
                KeReleaseSpinLock(&lock, old);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(unguarded, 80000u);
}

// 4 threads × 10000 increments = 40000. The decrement returns the new value, 39999. The
// compare-exchange returns the value it found; since that matched the comparand 39999, count
// becomes 5.
TEST(InterlockedTest, CountsFromManyThreads) {
    LONG count = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                InterlockedIncrement(&count);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(count, 40000);
    EXPECT_EQ(InterlockedDecrement(&count), 39999);
    EXPECT_EQ(InterlockedCompareExchange(&count, 5, 39999), 39999);
    EXPECT_EQ(count, 5);
}

// Waits far longer than any test takes: only a broken event ever runs into it.
constexpr LONGLONG kGuardWait = -600'000'000;  // 60 s
constexpr std::chrono::seconds kGuard{60};

// Runs the same three-waiter scenario for both event types. The test relies on WaitForEventWaiters
// reporting whether the given number of threads are blocked on the event within the time limit.
// That way the first KeSetEvent happens only once all three are really waiting.
TEST(EventTest, SynchronizationEventReleasesOneWaiterAndClearsItself) {
    for (const EVENT_TYPE type : {SynchronizationEvent, NotificationEvent}) {
        SCOPED_TRACE(type == SynchronizationEvent ? "synchronization" : "notification");
        KEVENT event;
        KeInitializeEvent(&event, type, FALSE);
        std::atomic<int> released{0};
        std::vector<std::thread> waiters;
        for (int i = 0; i < 3; ++i) {
            waiters.emplace_back([&] {
                LARGE_INTEGER timeout{};
                timeout.QuadPart = kGuardWait;
                if (KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &timeout) == STATUS_SUCCESS) {
                    ++released;
                }
            });
        }
        EXPECT_TRUE(WaitForEventWaiters(&event, 3, kGuard));
        // KeSetEvent returns the previous state, 0. A synchronization event wakes one waiter and
        // returns to 0, so two more sets are needed for the rest. A notification event wakes all
        // three and stays signalled.
        EXPECT_EQ(KeSetEvent(&event, IO_NO_INCREMENT, FALSE), 0);
        if (type == SynchronizationEvent) {
            EXPECT_EQ(KeReadStateEvent(&event), 0) << "consumed by the waiter it released";
            EXPECT_TRUE(WaitForEventWaiters(&event, 2, kGuard)) << "the other two still wait";
            EXPECT_FALSE(WaitForEventWaiters(&event, 3, std::chrono::milliseconds(0)));
            (void)KeSetEvent(&event, IO_NO_INCREMENT, FALSE);
            (void)KeSetEvent(&event, IO_NO_INCREMENT, FALSE);
        }
        for (auto& waiter : waiters) {
            waiter.join();
        }
        EXPECT_EQ(released, 3);
        if (type == SynchronizationEvent) {
            EXPECT_EQ(KeReadStateEvent(&event), 0) << "each set went to a waiter";
        } else {
            EXPECT_EQ(KeReadStateEvent(&event), 1) << "stays signalled until cleared";
            // KeResetEvent returns the state it cleared, 1.
            EXPECT_EQ(KeResetEvent(&event), 1);
        }
    }
}

// Both threads already wait, so each set is handed to one waiter at once instead of only marking
// the event signalled. The two back-to-back sets release two threads and leave the state at 0.
TEST(EventTest, EachSetOfASynchronizationEventReleasesOneWaiter) {
    KEVENT event;
    KeInitializeEvent(&event, SynchronizationEvent, FALSE);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i) {
        waiters.emplace_back([&] {
            LARGE_INTEGER timeout{};
            timeout.QuadPart = kGuardWait;
            if (KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &timeout) == STATUS_SUCCESS) {
                ++released;
            }
        });
    }
    EXPECT_TRUE(WaitForEventWaiters(&event, 2, kGuard));
    (void)KeSetEvent(&event, IO_NO_INCREMENT, FALSE);  // back to back, before either waiter runs
    (void)KeSetEvent(&event, IO_NO_INCREMENT, FALSE);
    for (auto& waiter : waiters) {
        waiter.join();
    }
    EXPECT_EQ(released, 2);
    EXPECT_EQ(KeReadStateEvent(&event), 0);
}

// A zero timeout polls and returns STATUS_TIMEOUT at once; -10,000 is 1 ms relative. The
// notification event stays signalled after the successful poll, so KeClearEvent is needed before
// the DISPATCH_LEVEL poll or that poll would succeed.
TEST(EventTest, WaitsTimeOutAndPoll) {
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    LARGE_INTEGER poll{};
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &poll), STATUS_TIMEOUT);
    LARGE_INTEGER shortWait{};
    shortWait.QuadPart = -10'000;  // 1 ms
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &shortWait), STATUS_TIMEOUT);
    (void)KeSetEvent(&event, IO_NO_INCREMENT, FALSE);
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &poll), STATUS_SUCCESS);
    KeClearEvent(&event);
    // A poll is the only wait allowed at DISPATCH_LEVEL.
    KIRQL old = PASSIVE_LEVEL;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &poll), STATUS_TIMEOUT);
    KeLowerIrql(old);
}

TEST(SyncDeathTest, BrokenLockingRulesStopTheMachine) {
    // The threadsafe style runs each death statement in a freshly started process, the safer
    // choice when the test binary may already have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Each block breaks one locking rule and must end the process with the named bug check. The
    // rules are: acquiring a lock already held, releasing one never acquired, waiting with no
    // timeout at DISPATCH_LEVEL, and using the at-DPC acquire from PASSIVE.
    EXPECT_DEATH(
        {
            KSPIN_LOCK lock;
            KeInitializeSpinLock(&lock);
            const KIRQL old = KeAcquireSpinLockRaiseToDpc(&lock);
            (void)KeAcquireSpinLockRaiseToDpc(&lock);
            KeReleaseSpinLock(&lock, old);
        },
        "SPIN_LOCK_ALREADY_OWNED");
    EXPECT_DEATH(
        {
            KSPIN_LOCK lock;
            KeInitializeSpinLock(&lock);
            KeReleaseSpinLock(&lock, PASSIVE_LEVEL);
        },
        "SPIN_LOCK_NOT_OWNED");
    EXPECT_DEATH(
        {
            KEVENT event;
            KeInitializeEvent(&event, NotificationEvent, FALSE);
            KSPIN_LOCK lock;
            KeInitializeSpinLock(&lock);
            (void)KeAcquireSpinLockRaiseToDpc(&lock);
            (void)KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
        },
        "IRQL_NOT_LESS_OR_EQUAL");
    // The expected message is the IRQL check, so that check stops the call before the null lock
    // matters.
    EXPECT_DEATH(KeAcquireSpinLockAtDpcLevel(nullptr), "IRQL_NOT_GREATER_OR_EQUAL");
}

}  // namespace
}  // namespace tenrec::kernel
