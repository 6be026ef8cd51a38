#pragma once
// The packet index of an opened capture: which valid records are listed, in list order,
// with their stream offsets and packet numbers. It is written by the analysis into two
// index files through two in-memory blocks of 2000 entries, and read back a row at a time.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>

#include "app/document/endpoint_table.h"
#include "app/document/index_files.h"

namespace tenrec::document {

/// One listed packet.
struct IndexEntry {
    std::uint32_t offset = kNoIndexEntry;        // stream offset of its record
    std::uint32_t packetNumber = kNoIndexEntry;  // position among all valid records

    friend bool operator==(const IndexEntry&, const IndexEntry&) = default;
};

class PacketIndex {
public:
    /// The index files live in `folder` (the application's temporary folder).
    explicit PacketIndex(std::filesystem::path folder);

    /// Starts an analysis: clears counters, blocks and both endpoint tables and creates both
    /// index files anew.
    [[nodiscard]] std::optional<IndexFileError> Begin();

    /// Counts a valid record and returns its packet number.
    std::uint32_t CountValidRecord() noexcept { return m_validCount++; }

    /// Appends a listed packet; writes both blocks when they fill up.
    [[nodiscard]] std::optional<IndexFileError> Append(std::uint32_t offset, std::uint32_t packetNumber);

    /// Writes the partly filled last blocks; the index is then read.
    [[nodiscard]] std::optional<IndexFileError> Flush();

    /// Closes (and so removes) the index files and forgets everything.
    void Close() noexcept;

    /// The entry of list row `row`; nullopt when it is not below the listed count or cannot
    /// be read. Reads through a one-block cache (a read-only view of the files when they
    /// could be mapped), so neighbouring rows cost nothing.
    [[nodiscard]] std::optional<IndexEntry> Entry(std::uint32_t row);

    /// The entries of up to `offsets.size()` rows from `first` (fewer at the end of the
    /// listed rows, a block or a mapped window); how many were copied. For walks, which so
    /// take one lookup per run of rows instead of one per row.
    [[nodiscard]] std::size_t Entries(std::uint32_t first, std::span<std::uint32_t> offsets,
                                      std::span<std::uint32_t> numbers);

    /// Changes whenever the listed entries are forgotten (a new analysis, the index closed),
    /// so that copies of them are known to be stale. Appending leaves entries read as they were.
    [[nodiscard]] std::uint64_t Generation() const noexcept {
        return m_generation.load(std::memory_order_acquire);
    }

    [[nodiscard]] std::uint32_t ValidCount() const noexcept { return m_validCount; }
    [[nodiscard]] std::uint32_t ListedCount() const noexcept { return m_listedCount; }
    /// Listed count saturated at one block: non-zero means at least one packet is listed.
    [[nodiscard]] std::uint32_t BlockFill() const noexcept { return m_blockFill; }

    /// Every endpoint met in a valid record (A) and in a listed packet (B).
    [[nodiscard]] EndpointTable& AllEndpoints() noexcept { return m_tableA; }
    [[nodiscard]] const EndpointTable& AllEndpoints() const noexcept { return m_tableA; }
    [[nodiscard]] EndpointTable& ListedEndpoints() noexcept { return m_tableB; }
    [[nodiscard]] const EndpointTable& ListedEndpoints() const noexcept { return m_tableB; }

    [[nodiscard]] const IndexFiles& Files() const noexcept { return m_files; }

private:
    void ResetState() noexcept;

    IndexFiles m_files;
    std::uint32_t m_validCount = 0;
    std::uint32_t m_listedCount = 0;
    std::uint32_t m_blockPosition = 0;
    std::uint32_t m_blockFill = 0;
    // Rows are read on the main thread and on a search or export worker at once; without a
    // mapping, both would share the one-block cache and the index files' file position.
    std::mutex m_fallbackLock;
    std::atomic<std::uint64_t> m_generation{0};
    std::int32_t m_loadedBlock = -1;
    std::array<std::uint32_t, kIndexBlockEntries> m_offsetBlock{};
    std::array<std::uint32_t, kIndexBlockEntries> m_numberBlock{};
    EndpointTable m_tableA;
    EndpointTable m_tableB;
};

}  // namespace tenrec::document
