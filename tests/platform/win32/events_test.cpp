/*
 * Checks Win32-style events: manual versus auto reset, how SetEvent hands a signal to threads
 * already waiting, and the wait-any and wait-all forms of WaitForMultipleObjects together with
 * their failure codes. The tests avoid sleeps: the setting thread first calls WaitForEventWaiters
 * until the expected number of threads are blocked on the event, and only then sets it. This way
 * no set can come before the wait it is meant for.
 */
#include "platform/win32/events.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/win32/error_codes.h"

namespace tenrec::win32 {
namespace {

// Far longer than any test takes: only a broken event ever runs into it.
constexpr std::uint32_t kGuardMs = 60000;

// CreateEvent takes manual reset first, then the initial state; a zero timeout only polls.
TEST(Events, ManualAndAutoReset) {
    Event manual = CreateEvent(true, true);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0) << "stays signalled";
    ASSERT_TRUE(ResetEvent(manual));
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);

    Event autoReset = CreateEvent(false, true);
    EXPECT_EQ(WaitForSingleObject(autoReset, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(autoReset, 0), WAIT_TIMEOUT) << "consumed by the first wait";
    // The consumed event stays clear over a timed wait as well, not only for a poll.
    EXPECT_EQ(WaitForSingleObject(autoReset, 20), WAIT_TIMEOUT);
}

TEST(Events, SetWakesAWaiter) {
    Event e = CreateEvent(false, false);
    std::thread setter([&] {
        // Sets only once the main thread is blocked in its INFINITE wait, so the test covers
        // waking a sleeper rather than finding a signal already there.
        EXPECT_TRUE(WaitForEventWaiters(e, 1, kGuardMs));
        SetEvent(e);
    });
    EXPECT_EQ(WaitForSingleObject(e, INFINITE), WAIT_OBJECT_0);
    setter.join();
}

TEST(Events, AutoResetReleasesOneWaiterPerSet) {
    Event e = CreateEvent(false, false);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i) {
        waiters.emplace_back([&] {
            if (WaitForSingleObject(e, kGuardMs) == WAIT_OBJECT_0) ++woken;
        });
    }
    EXPECT_TRUE(WaitForEventWaiters(e, 4, kGuardMs));
    // With waiters present, each set goes to one waiter instead of latching. Right after two sets
    // exactly two threads still wait, and a poll finds nothing signalled.
    SetEvent(e);  // back to back: each goes to a waiter of its own
    SetEvent(e);
    EXPECT_TRUE(WaitForEventWaiters(e, 2, 0)) << "two still wait";
    EXPECT_FALSE(WaitForEventWaiters(e, 3, 0));
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT) << "neither set was left over";
    // The last two sets free the remaining two waiters, so all four threads finish and woken
    // reaches 4.
    SetEvent(e);
    SetEvent(e);
    for (auto& w : waiters) w.join();
    EXPECT_EQ(woken, 4);

    // A manual-reset event releases them all.
    Event m = CreateEvent(true, false);
    // Reuse is fine here because every earlier thread has been joined before the vector is
    // cleared.
    woken = 0;
    waiters.clear();
    for (int i = 0; i < 4; ++i) {
        waiters.emplace_back([&] {
            if (WaitForSingleObject(m, INFINITE) == WAIT_OBJECT_0) ++woken;
        });
    }
    EXPECT_TRUE(WaitForEventWaiters(m, 4, kGuardMs));
    // One set frees all four because a manual-reset event stays signalled.
    SetEvent(m);
    for (auto& w : waiters) w.join();
    EXPECT_EQ(woken, 4);
}

TEST(Events, WaitAnyTakesTheLowestSignalled) {
    Event a = CreateEvent(false, false);
    Event b = CreateEvent(false, true);
    Event c = CreateEvent(true, true);
    const Event* all[] = {&a, &b, &c};
    // Wait-any returns WAIT_OBJECT_0 plus the lowest signalled index. a is clear, so b at index 1
    // wins over c at index 2.
    EXPECT_EQ(WaitForMultipleObjects(all, false, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_TIMEOUT) << "only the returned event is consumed";
    EXPECT_EQ(WaitForMultipleObjects(all, false, 0), WAIT_OBJECT_0 + 2);
    EXPECT_EQ(WaitForMultipleObjects(all, false, 0), WAIT_OBJECT_0 + 2) << "manual reset stays set";
    ResetEvent(c);
    EXPECT_EQ(WaitForMultipleObjects(all, false, 10), WAIT_TIMEOUT);
    std::thread setter([&] {
        EXPECT_TRUE(WaitForEventWaiters(a, 1, kGuardMs));
        SetEvent(a);
    });
    // a is index 0, so it is returned even though nothing was set when the wait began.
    EXPECT_EQ(WaitForMultipleObjects(all, false, INFINITE), WAIT_OBJECT_0);
    setter.join();
}

TEST(Events, WaitAllNeedsAllAtOnce) {
    Event a = CreateEvent(false, true);
    Event b = CreateEvent(false, false);
    const Event* both[] = {&a, &b};
    EXPECT_EQ(WaitForMultipleObjects(both, true, 10), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0) << "a failed wait-all consumes nothing";
    // a is already set from creation, so this set changes nothing; it only makes sure a is set
    // whatever the failed wait did.
    SetEvent(a);
    std::thread setter([&] {
        EXPECT_TRUE(WaitForEventWaiters(b, 1, kGuardMs));
        SetEvent(b);
    });
    // Succeeds only when both are set together, and it then consumes both auto-reset signals, as
    // the two polls after the join show.
    EXPECT_EQ(WaitForMultipleObjects(both, true, kGuardMs), WAIT_OBJECT_0);
    setter.join();
    EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_TIMEOUT);
}

TEST(Events, InvalidWaits) {
    Event a = CreateEvent(true, true);
    Event closed = CreateEvent(true, true);
    ASSERT_TRUE(CloseHandle(closed));
    EXPECT_FALSE(SetEvent(closed));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // A closed handle fails with WAIT_FAILED rather than WAIT_TIMEOUT and sets
    // ERROR_INVALID_HANDLE.
    EXPECT_EQ(WaitForSingleObject(closed, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    const Event* withNull[] = {&a, nullptr};
    EXPECT_EQ(WaitForMultipleObjects(withNull, false, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    const Event* twice[] = {&a, &a};
    // Naming one event twice is refused for wait-all; an empty list and more than
    // MAXIMUM_WAIT_OBJECTS entries are refused as well.
    EXPECT_EQ(WaitForMultipleObjects(twice, true, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(WaitForMultipleObjects({}, false, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    std::vector<const Event*> tooMany(MAXIMUM_WAIT_OBJECTS + 1, &a);
    EXPECT_EQ(WaitForMultipleObjects(tooMany, false, 0), WAIT_FAILED);
}

}  // namespace
}  // namespace tenrec::win32
