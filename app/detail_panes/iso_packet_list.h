#pragma once
// The "ISO Packet Info" list: one row per packet descriptor of an isochronous transfer.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/decode/record_view.h"
#include "app/decode/urb_layout.h"

namespace tenrec::detail_panes {

struct Rgb {
    std::uint8_t r, g, b;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

inline constexpr std::size_t kIsoColumnCount = 5;
inline constexpr std::array<std::string_view, kIsoColumnCount> kIsoColumnTitles{
    "IsoPktNo", "Offset", "Length", "USBD Status", "USBD Status name"};
/// Whether a column is left-aligned (the others are right-aligned).
[[nodiscard]] constexpr bool IsoColumnLeftAligned(std::size_t column) noexcept { return column == 4; }
/// Whether the column is as wide as its title followed by "RRR" (column 0: its title alone).
[[nodiscard]] constexpr bool IsoColumnPadded(std::size_t column) noexcept { return column != 0; }

inline constexpr Rgb kIsoSelectedBackground{154, 205, 50};
inline constexpr Rgb kIsoOddColumnBackground{240, 248, 255};
inline constexpr Rgb kIsoText{8, 0, 0};
inline constexpr Rgb kIsoLengthText{95, 95, 95};

/// The rows the list shows: NumberOfPackets, but no more than the descriptors the record holds.
[[nodiscard]] std::uint32_t IsoRowCount(const decode::RecordView& record, decode::UrbLayout layout) noexcept;

/// The cell text of descriptor `row` in `column`; empty beyond the descriptors held.
[[nodiscard]] std::string IsoCellText(const decode::RecordView& record, decode::UrbLayout layout,
                                      std::uint32_t row, std::size_t column);

}  // namespace tenrec::detail_panes
