#include "driver/capture_buffer.h"

#include <algorithm>
#include <cstring>

#include "driver/pool.h"

namespace tenrec::driver {

CaptureBuffer::~CaptureBuffer() { Free(); }

void CaptureBuffer::Free() noexcept {
    PassiveLockGuard guard(m_memoryLock);
    FreeMemory();
}

void CaptureBuffer::FreeMemory() noexcept {
    std::uint8_t* old = nullptr;
    {
        // Detached under the lock, so a straggling write sees capacity 0, never freed memory.
        SpinLockGuard guard(m_bufferLock);
        old = m_memory;
        m_memory = nullptr;
        m_capacity.store(0, std::memory_order_relaxed);
        ResetUnlocked();
    }
    FreePool(old);
}

std::uint32_t CaptureBuffer::Allocate(std::uint32_t size, bool ring) noexcept {
    // One at a time: two requests replacing the memory at once would each install a block
    // and lose the other's.
    PassiveLockGuard allocation(m_memoryLock);
    FreeMemory();
    m_ring.store(ring, std::memory_order_relaxed);
    m_stopOnOverrun.store(false, std::memory_order_relaxed);
    while (size > kAllocationStep) {
        auto* memory = static_cast<std::uint8_t*>(AllocateNonPaged(size));
        if (memory != nullptr) {
            std::memset(memory, 0, size);
            SpinLockGuard guard(m_bufferLock);
            m_memory = memory;
            m_capacity.store(size, std::memory_order_relaxed);
            ResetUnlocked();
            return size;
        }
        size -= kAllocationStep;
    }
    return 0;
}

void CaptureBuffer::ResetUnlocked() noexcept {
    m_writePoint = 0;
    m_readPoint = 0;
    {
        SpinLockGuard count(m_countLock);
        m_stored.store(0, std::memory_order_relaxed);
    }
    m_overrun.store(false, std::memory_order_relaxed);
}

void CaptureBuffer::Empty() noexcept {
    // The old bytes stay: Read and WriteOut only ever give bytes written since the reset,
    // and zeroing up to the whole buffer here would keep the capture path spinning on the lock.
    SpinLockGuard guard(m_bufferLock);
    ResetUnlocked();
}

void CaptureBuffer::SetMode(bool ring, bool stopOnOverrun) noexcept {
    m_ring.store(ring, std::memory_order_relaxed);
    m_stopOnOverrun.store(stopOnOverrun, std::memory_order_relaxed);
}

void CaptureBuffer::AddStored(std::uint32_t n) noexcept {
    SpinLockGuard count(m_countLock);
    const std::uint32_t capacity = Capacity();
    const std::uint32_t stored = m_stored.load(std::memory_order_relaxed);
    m_stored.store(n > capacity - stored ? capacity : stored + n, std::memory_order_relaxed);
}

bool CaptureBuffer::Write(std::span<const std::uint8_t> bytes) noexcept {
    SpinLockGuard guard(m_bufferLock);
    const std::uint32_t capacity = Capacity();
    if (capacity == 0) return false;
    // A record piece is at most a URB (64 KiB) or LogMaxXferSize (1 MiB) long, and so fits in u32.
    auto n = static_cast<std::uint32_t>(std::min<std::size_t>(bytes.size(), capacity));
    bool complete = n == bytes.size();
    const bool ring = Ring();

    if (ring && m_stopOnOverrun.load(std::memory_order_relaxed)) {
        const std::uint32_t free = capacity - Stored();
        if (n > free) {
            m_overrun.store(true, std::memory_order_relaxed);
            complete = false;
            n = free;
            if (n == 0) return false;
        }
    }

    const std::uint32_t first = std::min(n, capacity - m_writePoint);
    std::memcpy(m_memory + m_writePoint, bytes.data(), first);
    const std::uint32_t rest = n - first;
    if (ring && rest != 0) {
        std::memcpy(m_memory, bytes.data() + first, rest);
        m_writePoint = rest;
    } else {
        m_writePoint += first;
        if (rest != 0) {
            // Linear and full: what does not fit is dropped and the capture stops.
            n = first;
            complete = false;
        }
    }
    // A linear buffer that ends exactly at its end stays full: the next write fails and
    // stops the capture, so a linear capture is always the first bytes, never overwritten.
    if (ring && m_writePoint == capacity) m_writePoint = 0;
    AddStored(n);
    return complete;
}

bool CaptureBuffer::Read(std::span<std::uint8_t> out) noexcept {
    SpinLockGuard guard(m_bufferLock);
    // Checked under the lock so that two readers cannot both consume the same bytes.
    if (Stored() < out.size()) return false;
    const std::uint32_t capacity = Capacity();
    const auto n = static_cast<std::uint32_t>(out.size());
    const std::uint32_t first = std::min(n, capacity - m_readPoint);
    std::memcpy(out.data(), m_memory + m_readPoint, first);
    const std::uint32_t rest = n - first;
    if (rest != 0) {
        std::memcpy(out.data() + first, m_memory, rest);
        m_readPoint = rest;
    } else {
        m_readPoint += n;  // may equal capacity: the next read continues at the start
    }
    SpinLockGuard count(m_countLock);
    m_stored.store(Stored() - n, std::memory_order_relaxed);
    return true;
}

void CaptureBuffer::CorrectReadPoint() noexcept {
    SpinLockGuard guard(m_bufferLock);
    if (Capacity() != 0 && Stored() >= Capacity()) m_readPoint = m_writePoint;
}

CaptureBuffer::Snapshot CaptureBuffer::TakeWriteOutSnapshot() noexcept {
    SpinLockGuard guard(m_bufferLock);
    const std::uint32_t capacity = Capacity();
    const std::uint32_t stored = Stored();
    if (capacity == 0 || stored == 0) return {};
    if (stored >= capacity) m_readPoint = m_writePoint;
    const std::uint32_t readPoint = m_readPoint == capacity ? 0 : m_readPoint;
    const std::uint32_t first = std::min(stored, capacity - readPoint);
    Snapshot s;
    s.first = {m_memory + readPoint, first};
    if (stored > first) s.second = {m_memory, stored - first};
    return s;
}

CaptureBuffer::Points CaptureBuffer::GetPoints() noexcept {
    SpinLockGuard guard(m_bufferLock);
    return {m_writePoint, m_readPoint};
}

}  // namespace tenrec::driver
