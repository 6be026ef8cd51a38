#pragma once
// CRingBuffer: the application's byte queue between the monitor thread, which pushes the
// blocks it reads from the driver, and the reader thread, which takes records out of it.
// One-shot runs use it linearly and stop when it is full; free-run runs use it as a ring
// that refuses to overwrite unread bytes.

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

#include "app/document/document_sink.h"

namespace tenrec::engine {

/// Sizes are tried down to this one (exclusive) in steps of it when an allocation fails.
inline constexpr std::uint32_t kRingAllocationStep = 1048576;

/// The error box shown when no memory at all could be had for the buffer.
inline constexpr std::string_view kAppBufferAllocationFailedText = "Can't allocate App Buf memory!!!";

class CRingBuffer {
public:
    /// Allocates a buffer and returns it zeroed, or null when the system has no memory for it.
    using Allocator = std::unique_ptr<std::uint8_t[]> (*)(std::uint32_t size);

    /// Allocates `size` bytes, retrying with 1 MiB less while the size stays above 1 MiB.
    /// When nothing is obtained, Capacity() is 0 and the error box goes to `sink` (if any).
    CRingBuffer(std::uint32_t size, bool ring, bool stopOnOverrun, document::DocumentSink* sink = nullptr,
                Allocator allocator = nullptr);
    virtual ~CRingBuffer();
    CRingBuffer(const CRingBuffer&) = delete;
    CRingBuffer& operator=(const CRingBuffer&) = delete;

    /// Stores `bytes`; true when all of them were stored. A ring that stops on overrun stores
    /// what fits and sets the overrun state; a linear buffer stores what fits before its end.
    bool Push(std::span<const std::uint8_t> bytes);

    /// Takes destination.size() bytes from the read point; false (nothing taken) when fewer
    /// are stored. `readPointBefore` receives the read point the read started at.
    bool Read(std::span<std::uint8_t> destination, std::uint32_t* readPointBefore = nullptr);

    /// Copies destination.size() bytes from the read point without taking them.
    [[nodiscard]] bool Peek(std::span<std::uint8_t> destination) const;

    /// Drops `n` bytes at the read point; the new read point, or 0 when fewer are stored.
    std::uint32_t Skip(std::uint32_t n);

    [[nodiscard]] std::uint32_t Capacity() const noexcept { return m_capacity; }
    [[nodiscard]] bool IsRing() const noexcept { return m_ring; }
    [[nodiscard]] bool StopsOnOverrun() const noexcept { return m_stopOnOverrun; }
    /// Bytes pushed and not yet read.
    [[nodiscard]] std::uint32_t Stored() const;
    /// Bytes written so far, at most the capacity (the fill level).
    [[nodiscard]] std::uint32_t Filled() const;
    [[nodiscard]] bool Overrun() const;
    [[nodiscard]] std::uint32_t WritePoint() const;
    [[nodiscard]] std::uint32_t ReadPoint() const;

    /// The memory itself. Pushed bytes of a linear buffer never move, so the one-shot reader
    /// reads records in place up to Stored(); the save reads it once the threads have ended.
    [[nodiscard]] const std::uint8_t* Memory() const noexcept { return m_memory.get(); }

    /// Clears the process-wide fill warnings (they only steer traces).
    static void ResetFillWarnings() noexcept;

private:
    void UpdateFillWarnings(std::uint64_t total) const;                           // called under the lock
    void CopyOut(std::uint32_t from, std::span<std::uint8_t> destination) const;  // called under the lock

    mutable std::mutex m_lock;  // guards every field below but the memory's address and capacity
    const bool m_ring;
    const bool m_stopOnOverrun;
    bool m_overrun = false;
    std::unique_ptr<std::uint8_t[]> m_memory;
    std::uint32_t m_capacity = 0;
    std::uint32_t m_writePoint = 0;
    std::uint32_t m_readPoint = 0;
    std::uint32_t m_stored = 0;
    std::uint32_t m_filled = 0;
};

}  // namespace tenrec::engine
