#pragma once
// The driver's spin locks: a KSPIN_LOCK taken at DISPATCH_LEVEL, with the level to
// return to kept beside it (only the holder writes it).

#include "platform/kernel/spin_lock.h"

namespace tenrec::driver {

class SpinLock {
public:
    SpinLock() noexcept { kernel::KeInitializeSpinLock(&m_lock); }
    SpinLock(const SpinLock&) = delete;
    SpinLock& operator=(const SpinLock&) = delete;

    void Acquire() noexcept { m_oldIrql = kernel::KeAcquireSpinLockRaiseToDpc(&m_lock); }
    void Release() noexcept { kernel::KeReleaseSpinLock(&m_lock, m_oldIrql); }

private:
    kernel::KSPIN_LOCK m_lock = 0;
    kernel::KIRQL m_oldIrql = 0;  // written by the holder only
};

class SpinLockGuard {
public:
    explicit SpinLockGuard(SpinLock& lock) noexcept : m_lock(lock) { m_lock.Acquire(); }
    ~SpinLockGuard() { m_lock.Release(); }
    SpinLockGuard(const SpinLockGuard&) = delete;
    SpinLockGuard& operator=(const SpinLockGuard&) = delete;

private:
    SpinLock& m_lock;
};

}  // namespace tenrec::driver
