#pragma once
// The texts and colours of recently drawn list rows. A row is formatted once when it is first
// drawn and its twelve cells are painted from here; entries belong to one generation of the
// list, so a reset (new rows, another time mode, a new snapshot) drops them all at once.
#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>

#include "app/packet_list/list_columns.h"
#include "app/packet_list/row_colours.h"

namespace tenrec::ui {

/// One formatted row: the cell texts and, per column, the colours for the row unselected and
/// selected (the marks a row collects depend on the columns left of a cell).
struct RowTexts {
    std::array<QString, packet_list::kColumnCount> cells;
    std::array<packet_list::CellColours, packet_list::kColumnCount> colours;
    std::array<packet_list::CellColours, packet_list::kColumnCount> selectedColours;
};

/// A direct-mapped cache: row r lives in slot r mod kSlots, so a screen page of consecutive
/// rows never evicts itself. An entry also remembers the flags of the row's record, so a row
/// whose record was marked or unmarked in place is formatted again.
class RowTextCache {
public:
    static constexpr std::size_t kSlots = 256;

    /// The entry of `row` when it was formatted in `generation` from a record with `flags`,
    /// else nullptr.
    [[nodiscard]] const RowTexts* Find(std::uint32_t row, std::uint64_t generation,
                                       std::uint16_t flags) const noexcept;
    /// The slot for `row`, claimed for `generation` and `flags`; the caller fills it.
    [[nodiscard]] RowTexts& Claim(std::uint32_t row, std::uint64_t generation, std::uint16_t flags) noexcept;

private:
    struct Slot {
        std::uint64_t generation = 0;  // 0: never filled (generations start at 1)
        std::uint32_t row = 0;
        std::uint16_t flags = 0;
        RowTexts texts;
    };
    std::array<Slot, kSlots> m_slots{};
};

}  // namespace tenrec::ui
