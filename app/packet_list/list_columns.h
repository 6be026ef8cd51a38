#pragma once
// The packet list's columns, in creation order, with their titles and alignment.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tenrec::packet_list {

enum class ListColumn : std::uint8_t {
    Packet,
    SeqNo,
    ReqComp,
    Time,
    UrbFunction,
    UrbStatus,
    Endpoint,
    SetupPkt,
    XferInOut,
    XferCount,
    XferData,
    Comment,
};

inline constexpr std::size_t kColumnCount = 12;

enum class ColumnAlignment : std::uint8_t { Left, Right, Centre };

struct ColumnSpec {
    std::string_view title;
    std::string_view widthPadding;  // appended to the title to measure the initial width
    ColumnAlignment alignment;      // how the cell text is drawn
};

/// Titles exactly as the header shows them, blanks included. Column 0 is created left-aligned
/// but its cells are drawn right-aligned, which is what `alignment` says.
inline constexpr std::array<ColumnSpec, kColumnCount> kColumns{{
    {" Packet", "RRR", ColumnAlignment::Right},
    {"Seq no.#", "RRR", ColumnAlignment::Right},
    {" Req/Comp ", "RRR", ColumnAlignment::Centre},
    {" Time ", "", ColumnAlignment::Centre},
    {" URB Function ", "RRRR", ColumnAlignment::Left},
    {"URB Status", "", ColumnAlignment::Left},
    {" Endpoint ", "RRRR", ColumnAlignment::Left},
    {" Setup Pkt ", "RRRR", ColumnAlignment::Left},
    {" Xfer IN/OUT ", "RRR", ColumnAlignment::Centre},
    {" XferCount ", "RRR", ColumnAlignment::Right},
    {"  XferData ", "RRRR", ColumnAlignment::Left},
    {"  Comment ", "RRRR", ColumnAlignment::Left},
}};

/// The time column's title after the time mode was switched on a non-empty list.
inline constexpr std::string_view kClockTimeTitle = "ClockTime";
inline constexpr std::string_view kElapsedTimeTitle = "Time";

/// How many data bytes the list's "  XferData " column shows.
inline constexpr std::size_t kListDataBytes = 32;

}  // namespace tenrec::packet_list
