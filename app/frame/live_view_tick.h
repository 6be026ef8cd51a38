#pragma once
// What the packet list does on each tick of its 100 ms refresh timer: follow the document's
// listed count or, while monitoring, the live ring's fill count, and keep a snapshot of the
// full ring so that its rows read oldest first.
#include <cstdint>
#include <optional>

namespace tenrec::frame {

/// What the tick looks at.
struct LiveViewState {
    bool analysisRunning = false;
    bool monitoring = false;
    bool displayPaused = false;
    std::uint32_t ringFillCount = 0;  // the live ring's filled slots
    std::uint32_t listedCount = 0;    // the document's rows
    std::uint32_t itemCount = 0;      // rows the list has now
    bool hasSnapshot = false;         // rows are read from the list's snapshot of the ring
};

/// What the list does on this tick; nothing set means leave the list as it is.
struct LiveViewTick {
    /// Set the item count to this, without scrolling and without redrawing every row.
    std::optional<std::uint32_t> itemCount;
    /// Make this row visible.
    std::optional<std::uint32_t> rowToShow;
    /// Copy the ring into the snapshot and read the rows from it; redraw every row.
    bool takeSnapshot = false;
    /// Read the rows from the ring itself again.
    bool dropSnapshot = false;

    friend bool operator==(const LiveViewTick&, const LiveViewTick&) = default;
};

[[nodiscard]] LiveViewTick DecideLiveViewTick(const LiveViewState& state) noexcept;

}  // namespace tenrec::frame
