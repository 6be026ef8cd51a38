#pragma once
// The search engine: from the selected row, the next or previous listed packet that meets
// the criteria of a SearchState. No wrap-around: a search stops at the first or last row.
// Rows are read in place through PacketRows; nothing is allocated per row.

#include <cstdint>
#include <span>

#include "app/navigation/packet_rows.h"
#include "app/navigation/search_outcome.h"
#include "app/navigation/search_state.h"

namespace tenrec::navigation {

/// "Nothing selected" as a selected row: next starts at row 0, previous finds nothing.
inline constexpr std::int64_t kNoRow = -1;

/// Runs the search of `kind` in `state.direction` from `selectedRow`. Only a found data search
/// changes `state` (data offset and last kind); the callers set the kind and direction first.
[[nodiscard]] SearchOutcome Search(PacketRows& rows, SearchState& state, SearchKind kind,
                                   std::int64_t selectedRow, const SearchContext& context,
                                   const SearchProgress& progress = {});

/// F3 (Next) and Ctrl+F3 (Previous): sets the direction and searches the last kind again. A
/// last kind outside 2..14 becomes None and nothing happens.
[[nodiscard]] SearchOutcome Repeat(PacketRows& rows, SearchState& state, Direction direction,
                                   std::int64_t selectedRow, const SearchContext& context,
                                   const SearchProgress& progress = {});

/// The selected row after `outcome`, from `selectedRow` before it. A search or jump that lands
/// on another row without a data find forgets the data offset, as the user's own selection
/// change does, so a later data search starts at that packet's edge.
[[nodiscard]] std::int64_t FollowOutcome(SearchState& state, std::int64_t selectedRow,
                                         const SearchOutcome& outcome) noexcept;

enum class WrapperKind : std::uint8_t { None = 0, Cbw = 1, Csw = 2 };

/// Whether `record` is a usable Bulk-Only command wrapper (31 bytes "USBC") or status wrapper
/// (13 bytes "USBS", or "USBC" as some devices send) of a bulk transfer.
[[nodiscard]] WrapperKind IsCbwOrCsw(std::span<const std::uint8_t> record) noexcept;

/// Whether one record meets the test of `kind` (any kind but Data). Exposed for tools that
/// compare the engine with others.
[[nodiscard]] bool RecordMatches(SearchKind kind, std::span<const std::uint8_t> record,
                                 const SearchState& state, const SearchContext& context) noexcept;

}  // namespace tenrec::navigation
