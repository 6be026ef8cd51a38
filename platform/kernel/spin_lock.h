#pragma once
// Spin locks. A KSPIN_LOCK is a pointer-sized word as on Windows (so it can sit
// in a zeroed device extension); it holds 0 when free and a token of the owning
// thread when held, which lets the stand-in catch recursive acquisition and a
// release by a thread that does not hold the lock.

#include "platform/kernel/irql.h"
#include "platform/kernel/types.h"

namespace tenrec::kernel {

using KSPIN_LOCK = ULONG_PTR;
using PKSPIN_LOCK = KSPIN_LOCK*;

void KeInitializeSpinLock(PKSPIN_LOCK spinLock) noexcept;

/// Raises to DISPATCH_LEVEL and takes the lock; returns the level to restore at release.
[[nodiscard]] KIRQL KeAcquireSpinLockRaiseToDpc(PKSPIN_LOCK spinLock) noexcept;
/// The same, storing the old level in `oldIrql`.
void KeAcquireSpinLock(PKSPIN_LOCK spinLock, PKIRQL oldIrql) noexcept;
/// Releases the lock and lowers to `newIrql`.
void KeReleaseSpinLock(PKSPIN_LOCK spinLock, KIRQL newIrql) noexcept;

/// Takes the lock without changing the level; the caller must already run at DISPATCH_LEVEL.
void KeAcquireSpinLockAtDpcLevel(PKSPIN_LOCK spinLock) noexcept;
void KeReleaseSpinLockFromDpcLevel(PKSPIN_LOCK spinLock) noexcept;

/// True when the calling thread holds the lock (for assertions in driver code).
[[nodiscard]] bool KeSpinLockHeldByCurrentThread(const KSPIN_LOCK* spinLock) noexcept;

}  // namespace tenrec::kernel
