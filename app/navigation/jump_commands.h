#pragma once
// Direct jumps (packet number, trigger, the other half of a transfer or of a Bulk-Only
// command) and the mark searches, each deciding an outcome the window shows like a search's.

#include <cstdint>
#include <optional>

#include "app/navigation/packet_rows.h"
#include "app/navigation/search_engine.h"
#include "app/navigation/search_outcome.h"
#include "app/navigation/search_state.h"

namespace tenrec::navigation {

/// The packet numbers of the first and the last row, for the jump dialog; nothing when the
/// list is empty or either row cannot be read.
struct PacketNumberRange {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
};
[[nodiscard]] std::optional<PacketNumberRange> ListedPacketRange(PacketRows& rows,
                                                                 const SearchContext& context);

/// The row listing packet `target`: packet numbers ascend down the list, so this is the row
/// of the largest listed number not above it; the last row above the last number, row 0
/// below the first. Holds when a filter hides packets, where rows and numbers part.
[[nodiscard]] SearchOutcome JumpToPacketNumber(PacketRows& rows, std::uint32_t target,
                                               std::int64_t selectedRow, const SearchContext& context);

/// The first row whose record fired the trigger. A row that cannot be read ends the walk
/// without a word.
[[nodiscard]] SearchOutcome JumpToTrigger(PacketRows& rows, std::int64_t selectedRow,
                                          const SearchContext& context, const SearchProgress& progress = {});

/// From a request to its completion (next) or back (previous), by a sequence-number search
/// that leaves the last kind alone, so F3 still repeats the last dialog search. Records that
/// are neither request nor completion, and unusable ones, do nothing.
[[nodiscard]] SearchOutcome JumpToCorrespondingPacket(PacketRows& rows, SearchState& state,
                                                      std::int64_t selectedRow, const SearchContext& context,
                                                      const SearchProgress& progress = {});

/// From a CBW to the next CSW, from a CSW back to its CBW; any other packet does nothing.
[[nodiscard]] SearchOutcome JumpToCorrespondingWrapper(PacketRows& rows, SearchState& state,
                                                       std::int64_t selectedRow, const SearchContext& context,
                                                       const SearchProgress& progress = {});

/// "CBW/CSW サーチ", "CSW エラージャンプ" and the mark search: set the last kind and the
/// direction, then search. `kind` is CbwOrCsw, CswWithError or Mark. For CbwOrCsw a selected
/// record that is not usable does nothing.
[[nodiscard]] SearchOutcome StepSearch(PacketRows& rows, SearchState& state, SearchKind kind,
                                       Direction direction, std::int64_t selectedRow,
                                       const SearchContext& context, const SearchProgress& progress = {});

}  // namespace tenrec::navigation
