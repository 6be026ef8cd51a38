#pragma once
// Kernel events and waits. A KEVENT is plain data (type and signal state) as on
// Windows, so it can live in a zeroed device extension or on a stack; waiters
// park on a small table of condition variables hashed by the event's address.

#include <chrono>
#include <cstddef>

#include "platform/kernel/types.h"

namespace tenrec::kernel {

enum EVENT_TYPE : UCHAR {
    NotificationEvent = 0,    // stays signalled until cleared; releases every waiter
    SynchronizationEvent = 1  // auto-reset: releases one waiter and clears itself
};

enum KWAIT_REASON : UCHAR { Executive = 0, UserRequest = 6 };

struct DISPATCHER_HEADER {
    UCHAR Type;
    LONG SignalState;
};

struct KEVENT {
    DISPATCHER_HEADER Header;
};
using PKEVENT = KEVENT*;

void KeInitializeEvent(PKEVENT event, EVENT_TYPE type, BOOLEAN state) noexcept;
/// Signals the event; returns its previous state. `wait` is accepted and ignored.
LONG KeSetEvent(PKEVENT event, KPRIORITY increment, BOOLEAN wait) noexcept;
/// Clears the event; returns its previous state.
LONG KeResetEvent(PKEVENT event) noexcept;
void KeClearEvent(PKEVENT event) noexcept;
[[nodiscard]] LONG KeReadStateEvent(PKEVENT event) noexcept;

/// Waits until the event (the only waitable object here) is signalled.
/// `timeout`: nullptr waits forever; negative is relative, positive an absolute
/// system time, both in 100 ns units; zero only tests. Returns STATUS_SUCCESS or
/// STATUS_TIMEOUT. At DISPATCH_LEVEL only a zero timeout is allowed.
NTSTATUS KeWaitForSingleObject(PVOID object, KWAIT_REASON waitReason, KPROCESSOR_MODE waitMode,
                               BOOLEAN alertable, PLARGE_INTEGER timeout) noexcept;

/// For hosts and tests, not a Windows routine: blocks until at least `count` threads are
/// blocked waiting on `event`, or `timeout` passes; true when they are. The ready signal a
/// test needs before it sets an event for threads it knows to be waiting.
[[nodiscard]] bool WaitForEventWaiters(PKEVENT event, std::size_t count, std::chrono::milliseconds timeout);

/// Sleeps for `interval` (negative: relative, 100 ns units). Passive level only.
NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE waitMode, BOOLEAN alertable,
                                PLARGE_INTEGER interval) noexcept;

}  // namespace tenrec::kernel
