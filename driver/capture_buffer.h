#pragma once
// The per-device capture buffer: one block of non-paged memory written by the
// capture path at dispatch level and read out by control requests, in linear mode
// (fills once) or ring mode (wraps; optionally refuses to overwrite unread bytes).
//
// Locks: bufferLock guards the memory, capacity and both points; countLock guards
// updates of stored. Order: record lock (the caller's), then bufferLock, then countLock.
// memoryLock (passive level, taken before the others) lets one caller at a time replace
// or free the memory or write it out.

#include <atomic>
#include <cstdint>
#include <span>

#include "driver/passive_lock.h"
#include "driver/spin_lock.h"

namespace tenrec::driver {

class CaptureBuffer {
public:
    CaptureBuffer() = default;
    ~CaptureBuffer();
    CaptureBuffer(const CaptureBuffer&) = delete;
    CaptureBuffer& operator=(const CaptureBuffer&) = delete;

    /// Allocation falls back in steps of 1 MiB while the pool refuses; at 1 MiB or
    /// below it gives up, so a buffer is always larger than the largest record that one
    /// URB can produce with the 1 MiB data limit.
    static constexpr std::uint32_t kAllocationStep = 1048576;

    /// Frees the old memory and allocates `size` bytes (falling back by kAllocationStep),
    /// zeroed, empty, in the given mode with stop-on-overrun off. Returns the capacity
    /// obtained, 0 when nothing could be allocated. Not called while monitoring runs;
    /// concurrent calls (two handles) take turns. Passive level.
    std::uint32_t Allocate(std::uint32_t size, bool ring) noexcept;
    /// Frees the memory; capacity and counters become 0. Passive level.
    void Free() noexcept;
    /// Empties the buffer in place: points and stored 0, overrun cleared. The memory keeps its
    /// old bytes, which no read or write-out can reach any more.
    void Empty() noexcept;
    /// Sets the write mode for the next run (start request).
    void SetMode(bool ring, bool stopOnOverrun) noexcept;

    /// Appends `bytes`. False when not all of them were stored: a linear buffer is full,
    /// or a ring buffer with stop-on-overrun would overwrite unread bytes (then the bytes
    /// that fit are stored and the overrun state is set).
    [[nodiscard]] bool Write(std::span<const std::uint8_t> bytes) noexcept;
    /// Copies `out.size()` bytes from the read point and consumes them; false (nothing
    /// copied) when fewer are stored.
    [[nodiscard]] bool Read(std::span<std::uint8_t> out) noexcept;
    /// When the buffer is full (a wrapped ring), moves the read point to the write point
    /// so that a read-out starts at the oldest byte.
    void CorrectReadPoint() noexcept;

    /// Passes the stored bytes, oldest first, to `sink` in at most two pieces; the read
    /// point is corrected first as CorrectReadPoint does, nothing else changes. Called at
    /// passive level once recording has stopped; the memory is not replaced meanwhile.
    template <typename Sink>
    void WriteOut(Sink&& sink) {
        PassiveLockGuard guard(m_memoryLock);
        const Snapshot s = TakeWriteOutSnapshot();
        if (s.first.size() != 0) sink(s.first);
        if (s.second.size() != 0) sink(s.second);
    }

    [[nodiscard]] std::uint32_t Capacity() const noexcept {
        return m_capacity.load(std::memory_order_relaxed);
    }
    /// Bytes written and not yet read; readable at any time without a lock.
    [[nodiscard]] std::uint32_t Stored() const noexcept { return m_stored.load(std::memory_order_relaxed); }
    [[nodiscard]] bool Ring() const noexcept { return m_ring.load(std::memory_order_relaxed); }
    [[nodiscard]] bool Overrun() const noexcept { return m_overrun.load(std::memory_order_relaxed); }

    /// For tests: the points, read under the buffer lock.
    struct Points {
        std::uint32_t writePoint;
        std::uint32_t readPoint;
    };
    [[nodiscard]] Points GetPoints() noexcept;

private:
    struct Snapshot {
        std::span<const std::uint8_t> first;
        std::span<const std::uint8_t> second;
    };
    Snapshot TakeWriteOutSnapshot() noexcept;
    void AddStored(std::uint32_t n) noexcept;  // takes countLock
    void ResetUnlocked() noexcept;             // called under bufferLock
    void FreeMemory() noexcept;                // called under memoryLock

    PassiveLock m_memoryLock;  // one allocation, free or write-out at a time
    SpinLock m_bufferLock;     // guards m_memory, m_capacity writes, m_writePoint, m_readPoint
    SpinLock m_countLock;      // guards updates of m_stored
    std::uint8_t* m_memory = nullptr;
    std::atomic<std::uint32_t> m_capacity{0};  // written under bufferLock, read anywhere
    std::uint32_t m_writePoint = 0;
    std::uint32_t m_readPoint = 0;
    std::atomic<std::uint32_t> m_stored{0};  // never above capacity
    std::atomic<bool> m_ring{false};
    std::atomic<bool> m_stopOnOverrun{false};
    std::atomic<bool> m_overrun{false};
};

}  // namespace tenrec::driver
