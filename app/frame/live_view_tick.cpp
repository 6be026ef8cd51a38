#include "app/frame/live_view_tick.h"

#include "app/packet_list/live_ring.h"

namespace tenrec::frame {

LiveViewTick DecideLiveViewTick(const LiveViewState& state) noexcept {
    LiveViewTick tick;
    // The analysis lists nothing until it is done; the view reset that ends it starts over.
    if (state.analysisRunning && !state.monitoring) return tick;

    const std::uint32_t n = state.monitoring ? state.ringFillCount : state.listedCount;
    // Once the ring is full its slots are overwritten in place, so row r is no longer slot r:
    // the rows must come from a snapshot read from its oldest entry.
    const bool ringFull = state.monitoring && n == packet_list::kLiveRingSlots;
    if (n != 0 && n != state.itemCount) {
        tick.itemCount = n;
        if (!state.displayPaused) tick.rowToShow = n - 1;
        tick.takeSnapshot = ringFull;
        tick.dropSnapshot = !ringFull;
        return tick;
    }
    // A pause freezes the rows shown by no longer refreshing the snapshot; but a ring that
    // filled up during the pause still needs one, or its rows would be read out of order.
    if (ringFull && (!state.displayPaused || !state.hasSnapshot)) {
        tick.takeSnapshot = true;
        if (!state.displayPaused) tick.rowToShow = n - 1;
    }
    return tick;
}

}  // namespace tenrec::frame
