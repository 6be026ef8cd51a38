#pragma once
// The driver's spin lock and its scoped holder.

#include <atomic>

namespace tenrec::driver {

class SpinLock {
public:
    void Acquire() noexcept {
        while (m_flag.test_and_set(std::memory_order_acquire)) {
            while (m_flag.test(std::memory_order_relaxed)) {
            }
        }
    }
    void Release() noexcept { m_flag.clear(std::memory_order_release); }

private:
    std::atomic_flag m_flag;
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
