/*
 * Holds the packet index. Append buffers offset and number pairs in one block and writes each full
 * block to the index files, and Flush writes the partial last block and finishes the files. Entry
 * and Entries read rows from the mapped files or, failing that, reload a block into the same
 * buffers under a lock. Because those buffers serve as the write buffer during analysis and as the
 * read cache afterwards, m_loadedBlock is cleared whenever writing touches them. ResetState bumps
 * the generation, which makes cached runs of entries stale.
 */
#include "app/document/packet_index.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace tenrec::document {

PacketIndex::PacketIndex(std::filesystem::path folder) : m_files(std::move(folder)) { ResetState(); }

void PacketIndex::ResetState() noexcept {
    // Readers such as SweptEntry compare the generation to detect that the index was reset.
    m_generation.fetch_add(1, std::memory_order_acq_rel);
    m_validCount = 0;
    m_listedCount = 0;
    m_blockPosition = 0;
    m_blockFill = 0;
    // -1 means the buffers hold no block read back from the files.
    m_loadedBlock = -1;
    m_offsetBlock.fill(kNoIndexEntry);
    m_numberBlock.fill(kNoIndexEntry);
    m_tableA.Clear();
    m_tableB.Clear();
}

std::optional<IndexFileError> PacketIndex::Begin() {
    ResetState();
    return m_files.Create();
}

std::optional<IndexFileError> PacketIndex::Append(std::uint32_t offset, std::uint32_t packetNumber) {
    m_offsetBlock[m_blockPosition] = offset;
    m_numberBlock[m_blockPosition] = packetNumber;
    ++m_blockPosition;
    ++m_listedCount;
    if (m_blockFill < kIndexBlockEntries) ++m_blockFill;
    // The buffers now hold pending writes, not a loaded block.
    m_loadedBlock = -1;
    if (m_blockPosition < kIndexBlockEntries) return std::nullopt;

    m_blockPosition = 0;
    auto error = m_files.AppendBlocks(m_offsetBlock, m_numberBlock);
    m_offsetBlock.fill(kNoIndexEntry);
    m_numberBlock.fill(kNoIndexEntry);
    // When a block cannot be written, all of its rows are taken back from the listed count.
    if (error) m_listedCount -= kIndexBlockEntries;  // only what reached the files is listed
    return error;
}

std::optional<IndexFileError> PacketIndex::Flush() {
    m_loadedBlock = -1;
    if (m_blockPosition != 0) {
        const std::uint32_t pending = m_blockPosition;
        m_blockPosition = 0;
        if (auto error = m_files.AppendBlocks(m_offsetBlock, m_numberBlock)) {
            // Only the rows still pending are taken back; earlier blocks already reached the
            // files.
            m_listedCount -= pending;
            return error;
        }
    }
    m_files.Finish();
    return std::nullopt;
}

void PacketIndex::Close() noexcept {
    m_files.Close();
    ResetState();
}

std::optional<IndexEntry> PacketIndex::Entry(std::uint32_t row) {
    if (row >= m_listedCount) return std::nullopt;
    // Mapped entries are tried first; the fallback shares the block buffers, hence the lock.
    if (const auto mapped = m_files.MappedEntry(row)) return IndexEntry{mapped->first, mapped->second};

    std::lock_guard lock(m_fallbackLock);
    const std::uint32_t block = row / kIndexBlockEntries;
    if (m_loadedBlock != static_cast<std::int32_t>(block)) {
        // After a failed read the buffers no longer hold a known block, so the loaded marker is
        // cleared.
        if (!m_files.ReadBlocks(block, m_offsetBlock, m_numberBlock)) {
            m_loadedBlock = -1;
            return std::nullopt;
        }
        m_loadedBlock = static_cast<std::int32_t>(block);
    }
    const std::uint32_t at = row % kIndexBlockEntries;
    return IndexEntry{m_offsetBlock[at], m_numberBlock[at]};
}

std::size_t PacketIndex::Entries(std::uint32_t first, std::span<std::uint32_t> offsets,
                                 std::span<std::uint32_t> numbers) {
    if (first >= m_listedCount) return 0;
    // wanted is bounded by both spans and by the rows left after first.
    const std::size_t wanted = std::min<std::size_t>({offsets.size(), numbers.size(), m_listedCount - first});
    if (wanted == 0) return 0;
    if (const std::size_t n = m_files.MappedEntries(first, offsets.first(wanted), numbers.first(wanted)))
        return n;

    std::lock_guard lock(m_fallbackLock);
    const std::uint32_t block = first / kIndexBlockEntries;
    if (m_loadedBlock != static_cast<std::int32_t>(block)) {
        if (!m_files.ReadBlocks(block, m_offsetBlock, m_numberBlock)) {
            m_loadedBlock = -1;
            return 0;
        }
        m_loadedBlock = static_cast<std::int32_t>(block);
    }
    const std::uint32_t at = first % kIndexBlockEntries;
    // The fallback returns at most the rest of the loaded block; for example, starting two entries
    // before a block's end gives at most 2 rows, and callers must accept short runs.
    const std::size_t n = std::min<std::size_t>(wanted, kIndexBlockEntries - at);
    std::copy_n(m_offsetBlock.begin() + at, n, offsets.begin());
    std::copy_n(m_numberBlock.begin() + at, n, numbers.begin());
    return n;
}

}  // namespace tenrec::document
