/*
 * Turns direct jump commands into SearchOutcomes over a PacketRows list. Every entry point first
 * checks Inert, so a live capture or an empty list gives a default outcome. The packet-number jump
 * binary-searches list entries, and the trigger jump walks records from the top. The two
 * corresponding-half jumps read the selected record's flags, write the target side or kind and the
 * direction into the shared SearchState, then hand off to the engine's Search. StepSearch stores
 * kind and direction the same way, so a later repeat reruns it.
 */
#include "app/navigation/jump_commands.h"

#include "app/document/packet_access.h"
#include "protocol/capture_record.h"
#include "protocol/little_endian.h"

namespace tenrec::navigation {
namespace {

// Record offsets of the sequence number and the 16-bit flags, read little-endian.
constexpr std::size_t kSequenceNoAt = 8;
constexpr std::size_t kFlagsAt = 12;

SearchOutcome FoundAt(std::uint32_t row) { return FoundOutcome(row, kMsgPacketFound); }

SearchOutcome NotFound(std::int64_t selectedRow) { return MissOutcome(selectedRow, kMsgPacketNotFound); }

// Empty for no selection (-1) or a row past the list, so callers can test the span instead of the
// index.
std::span<const std::uint8_t> SelectedRecord(PacketRows& rows, std::int64_t selectedRow) {
    if (selectedRow < 0 || selectedRow >= rows.RowCount()) return {};
    return rows.Record(static_cast<std::uint32_t>(selectedRow));
}

// Shared guard: while monitoring live, or with no rows, every command answers with a default
// SearchOutcome.
bool Inert(PacketRows& rows, const SearchContext& context) {
    return context.monitoringLive || rows.RowCount() == 0;
}

}  // namespace

std::optional<PacketNumberRange> ListedPacketRange(PacketRows& rows, const SearchContext& context) {
    if (Inert(rows, context)) return std::nullopt;
    const auto first = rows.PacketNumber(0);
    const auto last = rows.PacketNumber(rows.RowCount() - 1);
    // If either end's index entry cannot be read, there is no range at all rather than a partial
    // one.
    if (!first || !last) return std::nullopt;
    return PacketNumberRange{*first, *last};
}

SearchOutcome JumpToPacketNumber(PacketRows& rows, std::uint32_t target, std::int64_t selectedRow,
                                 const SearchContext& context) {
    if (Inert(rows, context)) return {};
    // Binary search for the last row whose number is not above the target.
    std::uint32_t low = 0;
    // Trace with numbers 3, 5, 9 and target 6: mid 1 (number 5) sets low to 2, then mid 2 (number
    // 9) sets high to 2, so row 1 is chosen. Target 1 ends at low 0 and picks row 0; target 20
    // picks row 2.
    std::uint32_t high = rows.RowCount();  // rows [low, high) not yet decided
    while (low < high) {
        const std::uint32_t mid = low + (high - low) / 2;
        const auto number = rows.PacketNumber(mid);
        // One unreadable entry makes the whole jump a miss, because the search cannot tell which
        // half to keep.
        if (!number) return NotFound(selectedRow);
        if (*number <= target) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    const std::uint32_t row = low == 0 ? 0 : low - 1;
    if (rows.Record(row).empty()) return NotFound(selectedRow);
    return FoundAt(row);
}

SearchOutcome JumpToTrigger(PacketRows& rows, std::int64_t selectedRow, const SearchContext& context,
                            const SearchProgress& progress) {
    if (Inert(rows, context)) return {};
    const std::uint32_t count = rows.RowCount();
    for (std::uint32_t row = 0; row < count; ++row) {
        const auto record = rows.Record(row);
        // An unreadable row returns a default outcome, not a miss message.
        if (record.empty()) return {};
        // A damaged file may hold records too short for the flags; they carry no trigger.
        if (record.size() < kFlagsAt + sizeof(std::uint16_t)) continue;
        if ((protocol::LoadLe<std::uint16_t>(record.data() + kFlagsAt) & protocol::RECORD_TRIGGER) != 0) {
            return FoundAt(row);
        }
        // Asks the hook after every 65536 rows and passes the count of rows done; a false answer
        // cancels and keeps the selection.
        if (progress && (row & 0xFFFF) == 0xFFFF && !progress(row + 1ull))
            return CancelledOutcome(selectedRow);
    }
    return NotFound(selectedRow);
}

SearchOutcome JumpToCorrespondingPacket(PacketRows& rows, SearchState& state, std::int64_t selectedRow,
                                        const SearchContext& context, const SearchProgress& progress) {
    if (Inert(rows, context)) return {};
    const auto record = SelectedRecord(rows, selectedRow);
    if (!document::IsUsableRecord(record)) return {};
    const std::uint16_t flags = protocol::LoadLe<std::uint16_t>(record.data() + kFlagsAt);
    // A request looks forward for a completion, and a completion looks backward for a request;
    // both are matched by the sequence number stored below.
    if ((flags & protocol::RECORD_REQUEST) != 0) {
        state.packetSide = kSideCompletion;
        state.direction = Direction::Next;
    } else if ((flags & protocol::RECORD_COMPLETION) != 0) {
        state.packetSide = kSideRequest;
        state.direction = Direction::Previous;
    } else {
        return {};
    }
    state.sequenceNo = protocol::LoadLe<std::uint32_t>(record.data() + kSequenceNoAt);
    // Search is called directly with SequenceNo, so state.lastKind is not touched here.
    return Search(rows, state, SearchKind::SequenceNo, selectedRow, context, progress);
}

SearchOutcome JumpToCorrespondingWrapper(PacketRows& rows, SearchState& state, std::int64_t selectedRow,
                                         const SearchContext& context, const SearchProgress& progress) {
    if (Inert(rows, context)) return {};
    switch (IsCbwOrCsw(SelectedRecord(rows, selectedRow))) {
        case WrapperKind::None:
            return {};
        case WrapperKind::Cbw:
            // Unlike the packet jump, this writes lastKind, so a repeat afterwards looks for the
            // same wrapper kind.
            state.lastKind = SearchKind::Csw;
            state.direction = Direction::Next;
            break;
        case WrapperKind::Csw:
            state.lastKind = SearchKind::Cbw;
            state.direction = Direction::Previous;
            break;
    }
    return Search(rows, state, state.lastKind, selectedRow, context, progress);
}

SearchOutcome StepSearch(PacketRows& rows, SearchState& state, SearchKind kind, Direction direction,
                         std::int64_t selectedRow, const SearchContext& context,
                         const SearchProgress& progress) {
    if (Inert(rows, context)) return {};
    // Kind and direction are stored before the checks below, so they stay set even when the search
    // does nothing.
    state.lastKind = kind;
    state.direction = direction;
    // Nothing selected still searches from the top (or finds nothing backwards); a selected
    // record that cannot be used stops the wrapper walk.
    if (kind == SearchKind::CbwOrCsw && selectedRow >= 0 &&
        !document::IsUsableRecord(SelectedRecord(rows, selectedRow))) {
        return {};
    }
    return Search(rows, state, kind, selectedRow, context, progress);
}

}  // namespace tenrec::navigation
