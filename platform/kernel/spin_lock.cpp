/*
 * Implements the spin lock calls on a pointer-sized word that is 0 when free and holds a
 * per-thread address while held. Lock spins on a compare-exchange and yields after 64 failed
 * tries. It bugchecks when the calling thread already owns the lock. Unlock bugchecks unless the
 * caller owns the lock, then clears the word with release order. The raising acquire goes up to
 * DISPATCH_LEVEL before locking, and its release unlocks before lowering; the AtDpcLevel pair
 * leaves the level unchanged.
 */
#include "platform/kernel/spin_lock.h"

#include <atomic>
#include <thread>

#include "platform/kernel/bugcheck.h"

namespace tenrec::kernel {
namespace {

// Only this variable's address is used: each thread has its own copy, so the address tells threads
// apart and is never 0, the free value.
thread_local char t_ownerMark;

ULONG_PTR OwnerToken() noexcept { return reinterpret_cast<ULONG_PTR>(&t_ownerMark); }

void Lock(PKSPIN_LOCK spinLock) noexcept {
    std::atomic_ref<ULONG_PTR> word(*spinLock);
    const ULONG_PTR self = OwnerToken();
    // A relaxed load is enough: only this thread ever stores its own token, so seeing it means
    // this thread already holds the lock.
    if (word.load(std::memory_order_relaxed) == self) {
        KeBugCheckEx(SPIN_LOCK_ALREADY_OWNED, "spin lock acquired twice by the same thread",
                     reinterpret_cast<ULONG_PTR>(spinLock));
    }
    // Threads holding a spin lock can be preempted here (nothing really raises
    // the level), so a waiter yields instead of burning its time slice.
    for (unsigned spins = 0;; ++spins) {
        ULONG_PTR expected = 0;
        // Waiters read the word until it looks free and only then try to write it. Acquire order
        // on success makes the previous holder's writes visible.
        if (word.load(std::memory_order_relaxed) == 0 &&
            word.compare_exchange_weak(expected, self, std::memory_order_acquire,
                                       std::memory_order_relaxed)) {
            return;
        }
        if (spins >= 64) {
            std::this_thread::yield();
        }
    }
}

void Unlock(PKSPIN_LOCK spinLock) noexcept {
    std::atomic_ref<ULONG_PTR> word(*spinLock);
    if (word.load(std::memory_order_relaxed) != OwnerToken()) {
        KeBugCheckEx(SPIN_LOCK_NOT_OWNED, "spin lock released by a thread that does not hold it",
                     reinterpret_cast<ULONG_PTR>(spinLock));
    }
    word.store(0, std::memory_order_release);
}

}  // namespace

void KeInitializeSpinLock(PKSPIN_LOCK spinLock) noexcept { *spinLock = 0; }

KIRQL KeAcquireSpinLockRaiseToDpc(PKSPIN_LOCK spinLock) noexcept {
    CheckIrqlAtMost(DISPATCH_LEVEL, "KeAcquireSpinLock above DISPATCH_LEVEL");
    const KIRQL old = KeRaiseIrqlToDpcLevel();
    Lock(spinLock);
    return old;
}

void KeAcquireSpinLock(PKSPIN_LOCK spinLock, PKIRQL oldIrql) noexcept {
    *oldIrql = KeAcquireSpinLockRaiseToDpc(spinLock);
}

void KeReleaseSpinLock(PKSPIN_LOCK spinLock, KIRQL newIrql) noexcept {
    Unlock(spinLock);
    KeLowerIrql(newIrql);
}

void KeAcquireSpinLockAtDpcLevel(PKSPIN_LOCK spinLock) noexcept {
    if (KeGetCurrentIrql() < DISPATCH_LEVEL) {
        KeBugCheckEx(IRQL_NOT_GREATER_OR_EQUAL, "KeAcquireSpinLockAtDpcLevel below DISPATCH_LEVEL",
                     KeGetCurrentIrql());
    }
    Lock(spinLock);
}

void KeReleaseSpinLockFromDpcLevel(PKSPIN_LOCK spinLock) noexcept { Unlock(spinLock); }

bool KeSpinLockHeldByCurrentThread(const KSPIN_LOCK* spinLock) noexcept {
    return std::atomic_ref<ULONG_PTR>(*const_cast<PKSPIN_LOCK>(spinLock)).load(std::memory_order_relaxed) ==
           OwnerToken();
}

}  // namespace tenrec::kernel
