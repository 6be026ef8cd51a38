#pragma once
// Event objects and waits: manual- and auto-reset events, WaitForSingleObject and
// WaitForMultipleObjects (any or all). All events share one lock and one condition
// variable, so a wait-all sees its events' states at one instant; SetEvent hands the
// signal to waiting threads at once (oldest first), so every set of an auto-reset
// event with a waiter releases exactly one thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace tenrec::win32 {

inline constexpr std::uint32_t INFINITE = 0xFFFFFFFF;
inline constexpr std::uint32_t WAIT_OBJECT_0 = 0x00000000;
inline constexpr std::uint32_t WAIT_TIMEOUT = 0x00000102;
inline constexpr std::uint32_t WAIT_FAILED = 0xFFFFFFFF;
inline constexpr std::uint32_t MAXIMUM_WAIT_OBJECTS = 64;

namespace detail {
struct EventState;
}

/// An event. Move-only; closed by CloseHandle or on destruction. A thread that is
/// waiting when the event is closed keeps waiting on it (it is not woken).
class Event {
public:
    Event() noexcept;
    ~Event();
    Event(Event&&) noexcept;
    Event& operator=(Event&&) noexcept;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    [[nodiscard]] bool Valid() const noexcept { return m_state != nullptr; }
    explicit operator bool() const noexcept { return Valid(); }

    explicit Event(std::shared_ptr<detail::EventState> state) noexcept;
    [[nodiscard]] const std::shared_ptr<detail::EventState>& State() const noexcept { return m_state; }

private:
    std::shared_ptr<detail::EventState> m_state;
};

/// A manual-reset event stays signalled until ResetEvent; an auto-reset event
/// releases one waiter and resets itself.
[[nodiscard]] Event CreateEvent(bool manualReset, bool initialState);
bool SetEvent(const Event& event) noexcept;
bool ResetEvent(const Event& event) noexcept;
bool CloseHandle(Event& event) noexcept;

/// WAIT_OBJECT_0 when the event is (or becomes) signalled within `milliseconds`
/// (INFINITE: no limit), WAIT_TIMEOUT otherwise, WAIT_FAILED with
/// ERROR_INVALID_HANDLE for an invalid event.
[[nodiscard]] std::uint32_t WaitForSingleObject(const Event& event, std::uint32_t milliseconds);

/// Wait-any returns WAIT_OBJECT_0 + the lowest index of a signalled event and
/// consumes only that event if it is auto-reset. Wait-all returns WAIT_OBJECT_0 once
/// all are signalled at the same time and consumes every auto-reset one. WAIT_FAILED
/// with ERROR_INVALID_PARAMETER for 0 or more than MAXIMUM_WAIT_OBJECTS events or an
/// event given twice to wait-all; ERROR_INVALID_HANDLE for a null or invalid event.
[[nodiscard]] std::uint32_t WaitForMultipleObjects(std::span<const Event* const> events, bool waitAll,
                                                   std::uint32_t milliseconds);

/// For tests, not a Win32 call: blocks until at least `count` threads are blocked in a wait
/// that includes `event`, or `milliseconds` pass; true when they are. The ready signal a test
/// needs before it sets an event for threads it knows to be waiting.
[[nodiscard]] bool WaitForEventWaiters(const Event& event, std::size_t count, std::uint32_t milliseconds);

}  // namespace tenrec::win32
