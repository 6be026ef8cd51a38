/*
 * Keeps the queue's memory, positions and counters behind one mutex. Push runs on the writing
 * thread and Read, Peek and Skip on the reading thread, and all of them see one consistent write
 * point, read point and stored and filled counts. The constructor sizes the memory by retrying
 * smaller allocations. Push copies with wrap-around and applies the overrun and linear-end rules,
 * while Read and Peek share CopyOut for copies that wrap. The fill warnings live in one
 * process-wide static and only switch trace output as thresholds are crossed.
 */
#include "app/engine/ring_buffer.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "app/engine/debug_trace.h"

namespace tenrec::engine {
namespace {

// The nothrow new returns null on failure instead of throwing, and the constructor's retry loop
// depends on that.
std::unique_ptr<std::uint8_t[]> AllocateZeroed(std::uint32_t size) {
    std::unique_ptr<std::uint8_t[]> memory(new (std::nothrow) std::uint8_t[size]);
    if (memory) std::memset(memory.get(), 0, size);
    return memory;
}

// The fill warnings are process-wide, as the trace marks they steer belong to the process's
// one running capture.
struct FillWarnings {
    std::atomic<bool> left75{false};
    std::atomic<bool> left50{false};
    std::atomic<bool> left20{false};
};

// The function-local static is created on first use and shared by every buffer in the process.
FillWarnings& Warnings() noexcept {
    static FillWarnings warnings;
    return warnings;
}

}  // namespace

CRingBuffer::CRingBuffer(std::uint32_t size, bool ring, bool stopOnOverrun, document::DocumentSink* sink,
                         Allocator allocator)
    : m_ring(ring), m_stopOnOverrun(stopOnOverrun) {
    if (allocator == nullptr) allocator = &AllocateZeroed;
    std::uint32_t attempt = 0;
    // Example: if 3 MiB + 5 fails, 2 MiB + 5 and then 1 MiB + 5 are tried. A size of exactly 1 MiB
    // or less is never tried, which leaves Capacity() at 0.
    while (size > kRingAllocationStep) {
        m_memory = allocator(size);
        if (m_memory) {
            m_capacity = size;
            DebugTrace(" Allocate  App_RingBuffer  ADRS=0x%p, size=%u (%u MB) \n",
                       static_cast<void*>(m_memory.get()), size, size / kRingAllocationStep);
            break;
        }
        DebugTrace(" (try=%u) Can't  allocate  App_RingBuffer  ... size=%u(Byte) \n", attempt, size);
        ++attempt;
        size -= kRingAllocationStep;
    }
    if (!m_memory && sink != nullptr) {
        sink->ShowMessage({std::string(kAppBufferAllocationFailedText),
                           document::MessageIcon::Error,
                           document::MessageButtons::Ok,
                           {}});
    }
}

CRingBuffer::~CRingBuffer() = default;

void CRingBuffer::ResetFillWarnings() noexcept {
    FillWarnings& w = Warnings();
    w.left75 = false;
    w.left50 = false;
    w.left20 = false;
}

// A trace is printed only when a flag really changes, because exchange returns the old value. With
// a capacity of 100 MiB, a total above 25 MiB sets the 75 flag, above 50 MiB the 50 flag and above
// 80 MiB the 20 flag. The 20 flag is judged only on a later call, after the 50 flag is already
// set.
void CRingBuffer::UpdateFillWarnings(std::uint64_t total) const {
    FillWarnings& w = Warnings();
    const std::uint64_t capacity = m_capacity;
    if (total <= capacity * 25 / 100) {
        if (w.left75.exchange(false)) DebugTrace(" --  ato 75pc clear.. ** \n");
        return;
    }
    if (!w.left75.exchange(true)) DebugTrace(" ** ATO 75pc !!!! ** \n");
    if (total <= capacity * 5 / 10) {
        if (w.left50.exchange(false)) DebugTrace(" --  ato 50pc clear.. ** \n");
        return;
    }
    if (!w.left50.exchange(true)) {
        DebugTrace(" ** ATO 50pc !! ** \n");
        return;
    }
    if (total > capacity * 8 / 10) {
        if (!w.left20.exchange(true)) DebugTrace(" ** ATO 20pc !!!! ** \n");
    } else if (w.left20.exchange(false)) {
        DebugTrace(" --  ato 20pc clear.. ** \n");
    }
}

bool CRingBuffer::Push(std::span<const std::uint8_t> bytes) {
    const std::lock_guard guard(m_lock);
    std::uint64_t n = bytes.size();
    // With no memory, only an empty push counts as success.
    if (m_capacity == 0) return n == 0;
    bool result = true;

    if (m_ring && m_stopOnOverrun) {
        // Example: with capacity 100 and 90 stored, a 30-byte block stores 10 bytes and returns
        // false. With 100 already stored, nothing is written at all.
        if (m_stored + n > m_capacity) {
            m_overrun = true;
            DebugTrace(" *** [ DANGER!! ]  RingBuf OVER RUN!!!  \n");
            if (m_stored == m_capacity) return false;
            n = m_capacity - m_stored;
            result = false;
        } else {
            UpdateFillWarnings(m_stored + n);
        }
    }
    // A linear buffer that is full takes nothing more: its write point has gone back to 0,
    // and writing there would overwrite the records the one-shot reader reads in place.
    if (!m_ring && m_filled >= m_capacity) return n == 0;

    // The copy is split at the end of memory: first runs from the write point to the end, and rest
    // wraps around to offset 0.
    const std::uint64_t first = std::min<std::uint64_t>(n, m_capacity - m_writePoint);
    if (first > 0) std::memcpy(m_memory.get() + m_writePoint, bytes.data(), first);
    if (m_filled < m_capacity) m_filled += static_cast<std::uint32_t>(first);
    const std::uint64_t rest = n - first;

    if (m_ring && rest > 0) {
        // A ring that overwrites keeps the newest bytes of a block longer than itself.
        const std::uint64_t kept = std::min<std::uint64_t>(rest, m_capacity);
        std::memcpy(m_memory.get(), bytes.data() + (n - kept), kept);
        // When kept equals the capacity, the modulo puts the write point back at 0.
        m_writePoint = static_cast<std::uint32_t>(kept % m_capacity);
        m_filled = m_capacity;
    } else {
        m_writePoint += static_cast<std::uint32_t>(first);
        // A linear buffer drops the part past its end, and n is cut so that m_stored counts only
        // the bytes written.
        if (!m_ring && rest > 0) {
            n = first;
            result = false;
        }
        if (m_writePoint == m_capacity) {
            m_writePoint = 0;
            m_filled = m_capacity;
        }
    }
    // Stored is capped at the capacity, so an overwriting ring never reports more unread bytes
    // than it can hold.
    m_stored = static_cast<std::uint32_t>(std::min<std::uint64_t>(m_stored + n, m_capacity));
    return result;
}

// The caller holds the lock. Example: with capacity 100, a 20-byte copy from offset 90 takes 10
// bytes from the end and then 10 from offset 0.
void CRingBuffer::CopyOut(std::uint32_t from, std::span<std::uint8_t> destination) const {
    const std::size_t n = destination.size();
    const std::size_t first = std::min<std::size_t>(n, m_capacity - from);
    if (first > 0) std::memcpy(destination.data(), m_memory.get() + from, first);
    if (n > first) std::memcpy(destination.data() + first, m_memory.get(), n - first);
}

bool CRingBuffer::Read(std::span<std::uint8_t> destination, std::uint32_t* readPointBefore) {
    const std::lock_guard guard(m_lock);
    if (readPointBefore != nullptr) *readPointBefore = m_readPoint;
    const std::size_t n = destination.size();
    if (m_stored < n) return false;
    CopyOut(m_readPoint, destination);
    // The read point moves the way CopyOut wrapped: to n - first after a wrap, otherwise forward
    // by n.
    const std::size_t first = std::min<std::size_t>(n, m_capacity - m_readPoint);
    if (n > first) {
        m_readPoint = static_cast<std::uint32_t>(n - first);
    } else {
        m_readPoint += static_cast<std::uint32_t>(n);
    }
    m_stored -= static_cast<std::uint32_t>(n);
    return true;
}

bool CRingBuffer::Peek(std::span<std::uint8_t> destination) const {
    const std::lock_guard guard(m_lock);
    if (m_stored < destination.size()) return false;
    CopyOut(m_readPoint, destination);
    return true;
}

std::uint32_t CRingBuffer::Skip(std::uint32_t n) {
    const std::lock_guard guard(m_lock);
    if (m_stored < n) return 0;
    m_readPoint += n;
    if (m_readPoint > m_capacity) m_readPoint -= m_capacity;
    m_stored -= n;
    return m_readPoint;
}

std::uint32_t CRingBuffer::Stored() const {
    const std::lock_guard guard(m_lock);
    return m_stored;
}

std::uint32_t CRingBuffer::Filled() const {
    const std::lock_guard guard(m_lock);
    return m_filled;
}

bool CRingBuffer::Overrun() const {
    const std::lock_guard guard(m_lock);
    return m_overrun;
}

std::uint32_t CRingBuffer::WritePoint() const {
    const std::lock_guard guard(m_lock);
    return m_writePoint;
}

std::uint32_t CRingBuffer::ReadPoint() const {
    const std::lock_guard guard(m_lock);
    return m_readPoint;
}

}  // namespace tenrec::engine
