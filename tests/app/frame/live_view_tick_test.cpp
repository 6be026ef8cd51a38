/*
 * Tables LiveViewState inputs against what DecideLiveViewTick returns. The states cover a file
 * view, where listed rows come from the document, and live monitoring, where they come from a ring
 * whose full size the cases set at 2000. Expected ticks say whether to grow the item count, which
 * row to scroll to, and whether to take or drop a ring snapshot.
 */
#include "app/frame/live_view_tick.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace tenrec::frame {
namespace {

struct TickCase {
    std::string name;
    LiveViewState state;
    LiveViewTick expected;
};

// Lets gtest print a failing case by its name instead of its raw bytes.
void PrintTo(const TickCase& c, std::ostream* out) { *out << c.name; }

// listedCount is the document's row count and itemCount what the view shows.
LiveViewState File(std::uint32_t listed, std::uint32_t items, bool analysing = false) {
    LiveViewState state;
    state.analysisRunning = analysing;
    state.listedCount = listed;
    state.itemCount = items;
    return state;
}

// A monitoring state; fill is how many ring entries hold packets.
LiveViewState Live(std::uint32_t fill, std::uint32_t items, bool paused = false, bool snapshot = false) {
    LiveViewState state;
    state.monitoring = true;
    state.displayPaused = paused;
    state.ringFillCount = fill;
    state.itemCount = items;
    state.hasSnapshot = snapshot;
    return state;
}

LiveViewTick Tick(std::optional<std::uint32_t> itemCount, std::optional<std::uint32_t> rowToShow,
                  bool takeSnapshot, bool dropSnapshot) {
    LiveViewTick tick;
    tick.itemCount = itemCount;
    tick.rowToShow = rowToShow;
    tick.takeSnapshot = takeSnapshot;
    tick.dropSnapshot = dropSnapshot;
    return tick;
}

// The count grows and the rows come from the document or the ring itself.
LiveViewTick Grow(std::uint32_t n, bool show = true) {
    // For n = 12 the view grows to 12 and scrolls to row 11. The snapshot is dropped because rows
    // are read directly. A paused view grows without scrolling.
    return Tick(n, show ? std::optional<std::uint32_t>(n - 1) : std::nullopt, false, true);
}

// The count stays as it is (nullopt), row 1999 is the last of a full 2000-entry ring, and a fresh
// snapshot is taken.
LiveViewTick Snapshot(bool show) {
    return Tick(std::nullopt, show ? std::optional<std::uint32_t>(1999) : std::nullopt, true, false);
}

class LiveViewTickTest : public testing::TestWithParam<TickCase> {};

TEST_P(LiveViewTickTest, Decides) { EXPECT_EQ(DecideLiveViewTick(GetParam().state), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Cases, LiveViewTickTest,
    testing::Values(
        TickCase{"AnalysisRunningDoesNothing", File(0, 0, true), {}},
        TickCase{"AnalysisRunningWithRowsStillDoesNothing", File(10, 3, true), {}},
        TickCase{"FileRowsAppearAfterTheAnalysis", File(1'000'000, 0), Grow(1'000'000)},
        TickCase{"FileCountUnchangedDoesNothing", File(500, 500), {}},
        TickCase{"EmptyDocumentKeepsTheCount", File(0, 7), {}},
        TickCase{"LiveRowsFollowTheRing", Live(12, 10), Grow(12)},
        TickCase{"PausedLiveRowsGrowWithoutScrolling", Live(12, 10, true), Grow(12, false)},
        TickCase{"LiveCountUnchangedBelowFullDoesNothing", Live(12, 12), {}},
        TickCase{"EmptyRingDoesNothing", Live(0, 0), {}},
        TickCase{"FullRingRefreshesTheSnapshotEveryTick", Live(2000, 2000, false, true), Snapshot(true)},
        TickCase{"FullRingTakesTheFirstSnapshot", Live(2000, 2000), Snapshot(true)},
        TickCase{"PauseFreezesTheSnapshot", Live(2000, 2000, true, true), {}},
        TickCase{"RingFilledDuringThePauseGetsOneSnapshot", Live(2000, 2000, true, false), Snapshot(false)},
        TickCase{"RingFillingUpReadsFromASnapshotAtOnce", Live(2000, 1500), Tick(2000, 1999, true, false)},
        TickCase{"PausedRingFillingUpStaysPut", Live(2000, 1500, true),
                 Tick(2000, std::nullopt, true, false)},
        TickCase{"MonitoringIgnoresTheAnalysisFlag",
                 [] {
                     // A running analysis flag is ignored once monitoring is set: the ring still
                     // grows the view to 3.
                     LiveViewState state = Live(3, 0);
                     state.analysisRunning = true;
                     return state;
                 }(),
                 Grow(3)}),
    [](const testing::TestParamInfo<TickCase>& param) { return param.param.name; });

}  // namespace
}  // namespace tenrec::frame
