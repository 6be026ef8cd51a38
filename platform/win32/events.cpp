#include "platform/win32/events.h"

#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <vector>

#include "platform/win32/error_codes.h"

namespace tenrec::win32 {

namespace detail {

struct EventState {
    bool manualReset = false;
    bool signalled = false;  // guarded by the shared event lock
};

}  // namespace detail

namespace {

using Clock = std::chrono::steady_clock;

// A thread blocked in a wait. SetEvent hands signals to waiters directly, in the
// order they began waiting, so that two quick sets of an auto-reset event release
// two waiters, as on Windows.
struct Waiter {
    const std::vector<std::shared_ptr<detail::EventState>>* states = nullptr;
    bool waitAll = false;
    bool done = false;  // satisfied by a SetEvent
    std::size_t index = 0;
};

// One lock and one condition for every event: a wait-all must see all its events
// at one instant, and a set must reach waiters of any combination.
struct EventLock {
    std::mutex mutex;
    std::condition_variable changed;
    std::condition_variable parked;  // a thread began to wait (WaitForEventWaiters)
    std::list<Waiter*> waiters;      // guarded by mutex
};

EventLock& Lock() {
    static EventLock lock;
    return lock;
}

// Checks the events and consumes what the wait takes. Called under the event lock.
bool TryTake(const std::vector<std::shared_ptr<detail::EventState>>& states, bool waitAll,
             std::size_t& index) {
    if (waitAll) {
        for (const auto& s : states) {
            if (!s->signalled) return false;
        }
        for (const auto& s : states) {
            if (!s->manualReset) s->signalled = false;
        }
        index = 0;
        return true;
    }
    for (std::size_t i = 0; i < states.size(); ++i) {
        if (!states[i]->signalled) continue;
        if (!states[i]->manualReset) states[i]->signalled = false;
        index = i;
        return true;
    }
    return false;
}

std::uint32_t Wait(const std::vector<std::shared_ptr<detail::EventState>>& states, bool waitAll,
                   std::uint32_t milliseconds) {
    EventLock& lock = Lock();
    std::unique_lock guard(lock.mutex);
    std::size_t index = 0;
    if (TryTake(states, waitAll, index)) return WAIT_OBJECT_0 + static_cast<std::uint32_t>(index);
    if (milliseconds == 0) return WAIT_TIMEOUT;
    Waiter self{&states, waitAll, false, 0};
    lock.waiters.push_back(&self);
    lock.parked.notify_all();
    if (milliseconds == INFINITE) {
        lock.changed.wait(guard, [&] { return self.done; });
    } else {
        lock.changed.wait_until(guard, Clock::now() + std::chrono::milliseconds(milliseconds),
                                [&] { return self.done; });
    }
    if (!self.done) {
        lock.waiters.remove(&self);
        return WAIT_TIMEOUT;
    }
    return WAIT_OBJECT_0 + static_cast<std::uint32_t>(self.index);
}

// Gives the signal of `state` to the waiters it satisfies, oldest first, until an
// auto-reset event has been taken. Called under the event lock.
void Deliver(EventLock& lock, const detail::EventState& state) {
    for (auto it = lock.waiters.begin(); it != lock.waiters.end() && state.signalled;) {
        Waiter& w = **it;
        if (TryTake(*w.states, w.waitAll, w.index)) {
            w.done = true;
            it = lock.waiters.erase(it);
        } else {
            ++it;
        }
    }
}

bool Fail(std::uint32_t code) noexcept {
    SetLastError(code);
    return false;
}

}  // namespace

Event::Event() noexcept = default;
Event::~Event() = default;
Event::Event(Event&&) noexcept = default;
Event& Event::operator=(Event&&) noexcept = default;
Event::Event(std::shared_ptr<detail::EventState> state) noexcept : m_state(std::move(state)) {}

Event CreateEvent(bool manualReset, bool initialState) {
    auto state = std::make_shared<detail::EventState>();
    state->manualReset = manualReset;
    state->signalled = initialState;
    return Event(std::move(state));
}

bool SetEvent(const Event& event) noexcept {
    if (!event.Valid()) return Fail(ERROR_INVALID_HANDLE);
    EventLock& lock = Lock();
    {
        std::lock_guard guard(lock.mutex);
        event.State()->signalled = true;
        Deliver(lock, *event.State());
    }
    lock.changed.notify_all();
    return true;
}

bool ResetEvent(const Event& event) noexcept {
    if (!event.Valid()) return Fail(ERROR_INVALID_HANDLE);
    std::lock_guard guard(Lock().mutex);
    event.State()->signalled = false;
    return true;
}

bool CloseHandle(Event& event) noexcept {
    if (!event.Valid()) return Fail(ERROR_INVALID_HANDLE);
    event = Event();
    return true;
}

std::uint32_t WaitForSingleObject(const Event& event, std::uint32_t milliseconds) {
    if (!event.Valid()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    return Wait({event.State()}, false, milliseconds);
}

std::uint32_t WaitForMultipleObjects(std::span<const Event* const> events, bool waitAll,
                                     std::uint32_t milliseconds) {
    if (events.empty() || events.size() > MAXIMUM_WAIT_OBJECTS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::vector<std::shared_ptr<detail::EventState>> states;
    states.reserve(events.size());
    for (const Event* e : events) {
        if (e == nullptr || !e->Valid()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        if (waitAll) {
            for (const auto& s : states) {
                if (s == e->State()) {
                    SetLastError(ERROR_INVALID_PARAMETER);
                    return WAIT_FAILED;
                }
            }
        }
        states.push_back(e->State());
    }
    return Wait(states, waitAll, milliseconds);
}

bool WaitForEventWaiters(const Event& event, std::size_t count, std::uint32_t milliseconds) {
    if (!event.Valid()) return false;
    EventLock& lock = Lock();
    std::unique_lock guard(lock.mutex);
    return lock.parked.wait_for(guard, std::chrono::milliseconds(milliseconds), [&] {
        std::size_t waiting = 0;
        for (const Waiter* w : lock.waiters) {
            for (const auto& s : *w->states) {
                if (s == event.State()) {
                    ++waiting;
                    break;
                }
            }
        }
        return waiting >= count;
    });
}

}  // namespace tenrec::win32
