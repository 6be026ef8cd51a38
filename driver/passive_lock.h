#pragma once
// A lock for passive-level work that may take long (allocating and zeroing a capture
// buffer, writing it to a file): a synchronization event used as a mutex, as drivers do
// where a spin lock would hold the processor.

#include "platform/kernel/event.h"
#include "platform/kernel/irp.h"

namespace tenrec::driver {

class PassiveLock {
public:
    PassiveLock() noexcept { kernel::KeInitializeEvent(&m_free, kernel::SynchronizationEvent, kernel::TRUE); }
    PassiveLock(const PassiveLock&) = delete;
    PassiveLock& operator=(const PassiveLock&) = delete;

    void Acquire() noexcept {
        (void)kernel::KeWaitForSingleObject(&m_free, kernel::Executive, kernel::KernelMode, kernel::FALSE,
                                            nullptr);
    }
    void Release() noexcept { (void)kernel::KeSetEvent(&m_free, kernel::IO_NO_INCREMENT, kernel::FALSE); }

private:
    kernel::KEVENT m_free{};  // signalled while nobody holds the lock
};

class PassiveLockGuard {
public:
    explicit PassiveLockGuard(PassiveLock& lock) noexcept : m_lock(lock) { m_lock.Acquire(); }
    ~PassiveLockGuard() { m_lock.Release(); }
    PassiveLockGuard(const PassiveLockGuard&) = delete;
    PassiveLockGuard& operator=(const PassiveLockGuard&) = delete;

private:
    PassiveLock& m_lock;
};

}  // namespace tenrec::driver
