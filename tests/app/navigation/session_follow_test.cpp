// What carries over from one search to the next: the data offset after a search lands on
// another row, and the data search criteria an opened capture's trigger pattern brings.
#include <gtest/gtest.h>

#include "app/navigation/capture_defaults.h"
#include "app/navigation/search_engine.h"

namespace tenrec::navigation {
namespace {

// FollowOutcome returns the row to select next and resets dataOffset to -1 only when a packet
// search lands on a row other than the one before; a data find elsewhere keeps the offset, and a
// hit on the same row, a miss or an inert outcome keep both row and offset.
TEST(FollowOutcomeTest, OnlyALandingOnAnotherRowWithoutADataFindForgetsTheOffset) {
    struct Case {
        const char* what;
        SearchOutcome outcome;
        std::int64_t before;
        std::int64_t after;
        std::int32_t offset;
    };
    const Case cases[] = {
        {"found elsewhere", FoundOutcome(9, kMsgPacketFound), 4, 9, -1},
        {"found on the same row", FoundOutcome(4, kMsgPacketFound), 4, 4, 7},
        {"data found elsewhere", FoundOutcome(9, kMsgDataFound, DataHighlight{3, 2}), 4, 9, 7},
        {"miss", MissOutcome(4, kMsgPacketNotFound), 4, 4, 7},
        {"miss with nothing selected", MissOutcome(kNoRow, kMsgPacketNotFound), kNoRow, kNoRow, 7},
        {"inert", SearchOutcome{}, 4, 4, 7},
    };
    for (const Case& c : cases) {
        SearchState state;
        state.dataOffset = 7;
        EXPECT_EQ(FollowOutcome(state, c.before, c.outcome), c.after) << c.what;
        EXPECT_EQ(state.dataOffset, c.offset) << c.what;
    }
}

// The capture's trigger pattern becomes the data search default only once TrgPatternOn is set:
// before that the state keeps dataLength 1 and a zero pattern; after it all three bytes are
// copied, the length becomes 3 and the data offset starts again at -1.
TEST(CaptureDefaultsTest, TriggerPatternBecomesTheDataSearchDefaultOnlyWhenItsConditionIsOn) {
    document::CaptureInfo info;
    info.defaultSearchPattern = document::DataSearchPattern{3, {0x55, 0x53, 0x42}};
    SearchState state;
    ApplyCaptureDefaults(state, info);
    EXPECT_EQ(state.dataLength, 1) << "a pattern left from an earlier file: condition off";
    EXPECT_EQ(state.dataPattern[0], 0);

    info.settings.Monitor.Trigger.TrgPatternOn = 1;
    ApplyCaptureDefaults(state, info);
    EXPECT_EQ(state.dataLength, 3);
    EXPECT_EQ(state.dataPattern[2], 0x42);
    EXPECT_EQ(state.dataOffset, -1);
}

}  // namespace
}  // namespace tenrec::navigation
