/*
 * Maps list rows to records in the mapped data file. RowCount gates every lookup on the
 * analysis-running flag. RecordEntry and SweptEntry turn a row into an index entry, and
 * CheckedRecord reads a record's header before the whole record so that a damaged size is rejected
 * early. GetPacket reads through a mapper view slot and returns a span into the file, while
 * ReadPacket reads through a sweep's buffer and its cached run of entries. ToggleMark writes
 * through GetPacket's span, and FindCorrespondingPacket walks neighbouring rows through the Search
 * slot.
 */
#include "app/document/packet_access.h"

#include <cstring>

#include "protocol/capture_record.h"
#include "protocol/little_endian.h"

namespace tenrec::document {
namespace {

using protocol::LoadLe;

// Reads little-endian at kFlagsOffset with no bounds check, so callers must already know the span
// holds the header.
std::uint16_t FlagsOf(std::span<const std::uint8_t> record) noexcept {
    return LoadLe<std::uint16_t>(record.data() + protocol::kFlagsOffset);
}

std::uint32_t SequenceNoOf(std::span<const std::uint8_t> record) noexcept {
    return LoadLe<std::uint32_t>(record.data() + offsetof(protocol::PacketHeader, SequenceNo));
}

// Compares four bytes against either signature; the caller must guarantee that four bytes are
// readable at `at`.
bool HasRecordSignature(const std::uint8_t* at) noexcept {
    return std::memcmp(at, protocol::kRequestSignature.data(), 4) == 0 ||
           std::memcmp(at, protocol::kCompletionSignature.data(), 4) == 0;
}

}  // namespace

bool IsUsableRecord(std::span<const std::uint8_t> record) noexcept {
    // The size test comes first so that the flag and RecordSize reads stay inside the span; both
    // the bytes present and the stored RecordSize must reach kUsableRecordSize.
    if (record.size() < kUsableRecordSize) return false;
    return (FlagsOf(record) & protocol::RECORD_VALID) != 0 &&
           LoadLe<std::uint32_t>(record.data() + protocol::kRecordSizeOffset) >= kUsableRecordSize;
}

std::uint32_t PacketAccess::RowCount() const noexcept {
    // While the analysis runs no rows are offered, so every row lookup below fails until the flag
    // clears.
    if (m_flags.analysisRunning.load(std::memory_order_acquire)) return 0;
    return m_index.ListedCount();
}

namespace {

/// The record at `offset` read through `bytes` (offset, length -> span): its header is
/// checked first, so that a damaged RecordSize never asks for more than MaxRecordSize.
template <typename ReadBytes>
auto CheckedRecord(std::uint32_t offset, std::uint32_t maxRecordSize, ReadBytes bytes)
    -> decltype(bytes(offset, std::size_t{0})) {
    // Only the header is asked for first; a shorter result means the stream ends before a whole
    // header.
    const auto header = bytes(offset, protocol::kPacketHeaderSize);
    if (header.size() < protocol::kPacketHeaderSize || !HasRecordSignature(header.data()) ||
        (FlagsOf(header) & protocol::RECORD_VALID) == 0) {
        return {};
    }
    const auto recordSize = LoadLe<std::uint32_t>(header.data() + protocol::kRecordSizeOffset);
    // A header claiming more than maxRecordSize is refused here, before any read of that length is
    // requested.
    if (recordSize < protocol::kPacketHeaderSize || recordSize > maxRecordSize) return {};
    return bytes(offset, recordSize);
}

// An entry's packet number always counts; its record is read only where the offset lies in the
// stream (a damaged or unfinished index can hold anything).
std::optional<IndexEntry> ReadableEntry(IndexEntry entry, std::uint64_t streamLength,
                                        std::optional<std::uint32_t>& packetNumber) {
    // Set before the offset check, so the caller learns the packet number even when the record
    // cannot be read.
    packetNumber = entry.packetNumber;
    // kNoIndexEntry marks an unfilled slot; offsets past the stream end are not followed.
    if (entry.offset == kNoIndexEntry || entry.offset > streamLength) return std::nullopt;
    return entry;
}

}  // namespace

std::optional<IndexEntry> PacketAccess::RecordEntry(std::uint32_t listIndex,
                                                    std::optional<std::uint32_t>& packetNumber) {
    if (listIndex >= RowCount()) return std::nullopt;
    const std::optional<IndexEntry> entry = m_index.Entry(listIndex);
    if (!entry) return std::nullopt;
    return ReadableEntry(*entry, m_mapper.StreamLength(), packetNumber);
}

Packet PacketAccess::GetPacket(std::uint32_t listIndex, ViewSlot slot) {
    Packet packet;
    // RecordEntry fills packet.packetNumber even when no record follows, so an empty Packet can
    // still carry its number.
    const std::optional<IndexEntry> entry = RecordEntry(listIndex, packet.packetNumber);
    if (!entry) return packet;
    packet.record = CheckedRecord(entry->offset, m_info.maxRecordSize, [&](std::uint64_t at, std::size_t n) {
        return m_mapper.MapRecord(at, n, slot);
    });
    return packet;
}

std::optional<IndexEntry> PacketAccess::SweptEntry(std::uint32_t listIndex, PacketSweep& sweep,
                                                   std::optional<std::uint32_t>& packetNumber) {
    if (listIndex >= RowCount()) return std::nullopt;
    using Run = PacketSweep::EntryRun;
    Run& run = sweep.Entries();
    const std::uint64_t generation = m_index.Generation();
    // The cached run is reused only if it came from this index and no ResetState has bumped the
    // generation since.
    const bool current = run.index == &m_index && run.generation == generation;
    if (!current || listIndex < run.first || listIndex - run.first >= run.count) {
        // A backward walk takes the run that ends at this row.
        const bool backwards = current && run.count != 0 && listIndex < run.first;
        constexpr auto kBehind = static_cast<std::uint32_t>(Run::kRows - 1);
        std::uint32_t first = listIndex;
        // A backward walk loads kRows entries ending at this row, clamped at row 0, so the next
        // reads further back hit the cache; otherwise the run starts at this row.
        if (backwards) first = listIndex >= kBehind ? listIndex - kBehind : 0;
        run.index = &m_index;
        run.generation = generation;
        run.first = first;
        run.count = m_index.Entries(first, run.offsets, run.numbers);
        // Entries may return fewer rows than asked when mapped entries or a fallback block end
        // early; if this row lies beyond them, the run is reread from the row itself, and first !=
        // listIndex avoids repeating an identical read.
        if (listIndex - first >= run.count && first != listIndex) {
            // The run stopped short (a block or window ends between): take it from this row.
            run.first = listIndex;
            run.count = m_index.Entries(listIndex, run.offsets, run.numbers);
        }
        if (listIndex - run.first >= run.count) {
            // The run is left empty so that no later call takes stale offsets from it.
            run.count = 0;
            return std::nullopt;
        }
    }
    // Here at is below run.count, so it indexes inside offsets and numbers.
    const std::size_t at = listIndex - run.first;
    return ReadableEntry(IndexEntry{run.offsets[at], run.numbers[at]}, m_mapper.StreamLength(), packetNumber);
}

SweptPacket PacketAccess::ReadPacket(std::uint32_t listIndex, PacketSweep& sweep) {
    SweptPacket packet;
    const std::optional<IndexEntry> entry = SweptEntry(listIndex, sweep, packet.packetNumber);
    if (!entry) return packet;
    packet.record = CheckedRecord(entry->offset, m_info.maxRecordSize, [&](std::uint64_t at, std::size_t n) {
        // The bytes come from the sweep and last only until its next read.
        return sweep.Bytes(m_mapper, at, n);
    });
    return packet;
}

bool PacketAccess::ToggleMark(std::uint32_t listIndex, ViewSlot slot) {
    // A file opened in place is never written, so the mark cannot change.
    if (m_mapper.InPlace()) return false;
    const Packet packet = GetPacket(listIndex, slot);
    // Usability also guarantees that the flags lie inside the span before they are written.
    if (!IsUsableRecord(packet.record)) return false;
    // XOR flips only the mark bit and keeps every other flag.
    const auto flags = static_cast<std::uint16_t>(FlagsOf(packet.record) ^ protocol::RECORD_MARKED);
    protocol::StoreLe<std::uint16_t>(packet.record.data() + protocol::kFlagsOffset, flags);
    m_mapper.NoteChange();
    return true;
}

std::optional<std::uint32_t> PacketAccess::FindCorrespondingPacket(std::uint32_t listIndex) {
    // Every read of this search, including the candidates, goes through the Search slot rather
    // than the caller's slot.
    const Packet selected = GetPacket(listIndex, ViewSlot::Search);
    if (!IsUsableRecord(selected.record)) return std::nullopt;
    const std::uint32_t sequenceNo = SequenceNoOf(selected.record);
    const std::uint16_t flags = FlagsOf(selected.record);
    const bool fromRequest = (flags & protocol::RECORD_REQUEST) != 0;
    // A record with neither side flag has no other half.
    if (!fromRequest && (flags & protocol::RECORD_COMPLETION) == 0) return std::nullopt;
    const std::uint16_t wantedSide = fromRequest ? protocol::RECORD_COMPLETION : protocol::RECORD_REQUEST;

    const std::uint32_t rows = RowCount();
    std::uint32_t row = listIndex;
    // Requests search forward and completions backward; the bound is tested before stepping, so
    // row stays in [0, rows). For example, with 10 rows a request at row 9 never enters the loop.
    while (fromRequest ? row + 1 < rows : row > 0) {
        row = fromRequest ? row + 1 : row - 1;
        const Packet candidate = GetPacket(row, ViewSlot::Search);
        // An unreadable row ends the search, while an unusable record is only skipped.
        if (!candidate.Found()) return std::nullopt;
        if (!IsUsableRecord(candidate.record)) continue;
        // The first match is returned, so this is the nearest row in the search direction.
        if ((FlagsOf(candidate.record) & wantedSide) != 0 && SequenceNoOf(candidate.record) == sequenceNo) {
            return row;
        }
    }
    return std::nullopt;
}

}  // namespace tenrec::document
