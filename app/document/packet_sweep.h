#pragma once
// A walk through the stream in row order (searches, exports) reads it through the file into
// one buffer that stays in the processor's cache, instead of through a view: touching a
// mapped record costs a page-table entry and a trip to memory per record, which is more than
// the whole test a search makes of it. Random access keeps the view slots.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tenrec::document {

class RecordMapper;

class PacketSweep {
public:
    PacketSweep() = default;
    PacketSweep(const PacketSweep&) = delete;
    PacketSweep& operator=(const PacketSweep&) = delete;

    /// `length` stream bytes from `offset`, cut at the end of the stream; empty beyond it or
    /// when the file cannot be read. Valid until the next call. Walks in either direction
    /// read a buffer's worth at a time; a range larger than a buffer may hold comes from the
    /// search slot's view. Bytes changed since the last read are read again (see
    /// RecordMapper::Generation).
    [[nodiscard]] std::span<const std::uint8_t> Bytes(const RecordMapper& mapper, std::uint64_t offset,
                                                      std::size_t length);

    /// Bytes read into the buffer of the walk so far (for tests and benchmarks).
    [[nodiscard]] std::uint64_t BytesRead() const noexcept { return m_bytesRead; }

    /// Index entries of a run of consecutive rows, kept for PacketAccess::ReadPacket so that
    /// a walk looks rows up a run at a time.
    struct EntryRun {
        static constexpr std::size_t kRows = 512;
        const void* index = nullptr;   // the PacketIndex they came from
        std::uint64_t generation = 0;  // its generation then
        std::uint32_t first = 0;
        std::size_t count = 0;
        std::array<std::uint32_t, kRows> offsets{};
        std::array<std::uint32_t, kRows> numbers{};
    };
    [[nodiscard]] EntryRun& Entries() noexcept { return m_entries; }

    static constexpr std::size_t kBufferSize = std::size_t{1} << 20;
    /// Ranges up to this size are read into the buffer, which grows for them.
    static constexpr std::size_t kLargestBuffered = std::size_t{8} << 20;

private:
    [[nodiscard]] bool Fill(const RecordMapper& mapper, std::uint64_t start);

    EntryRun m_entries;
    std::vector<std::uint8_t> m_buffer;
    std::uint64_t m_base = 0;        // stream offset of the buffer's first byte
    std::size_t m_filled = 0;        // valid bytes from m_base
    std::uint64_t m_generation = 0;  // the mapper's generation when the buffer was read
    std::uint64_t m_lastOffset = 0;  // where the last request started: tells the direction
    std::uint64_t m_bytesRead = 0;
};

}  // namespace tenrec::document
