/*
 * FirstRowSelection counts timer ticks and keeps asking for another one until row zero is selected
 * or kMaxTicks ticks have passed. ViewReset holds one of these along with the current packet. It
 * answers a reset Request with ResetNow or WaitForView, keeps a retry pending while waiting, and
 * stops the first-row selection when a reset is performed or the document changes.
 */
#include "app/frame/view_reset.h"

#include <gtest/gtest.h>

namespace tenrec::frame {
namespace {

TEST(FirstRowSelectionTest, StopsOnceRowZeroIsSelected) {
    FirstRowSelection selection;
    selection.Start();
    // AfterTick tells whether another tick is needed; its argument tells whether row zero was
    // selected.
    EXPECT_TRUE(selection.AfterTick(false));  // the list has no rows yet
    EXPECT_FALSE(selection.AfterTick(true));
    EXPECT_FALSE(selection.Running());
}

TEST(FirstRowSelectionTest, GivesUpAfterABoundedNumberOfTicks) {
    FirstRowSelection selection;
    selection.Start();
    int ticks = 0;
    while (selection.AfterTick(false)) ASSERT_LT(++ticks, 1000);
    EXPECT_EQ(ticks + 1, FirstRowSelection::kMaxTicks);
    // A new start counts afresh.
    selection.Start();
    EXPECT_TRUE(selection.AfterTick(false));
}

TEST(ViewResetTest, ResetForgetsTheCurrentPacketAndStopsTheFirstRowSelection) {
    ViewReset reset;
    reset.Current() = {12, 40};
    reset.FirstRow().Start();
    // Performed forgets the packet and stops the selection, and its argument sets PanesActive.
    ASSERT_EQ(reset.Request(true, true), ViewReset::Action::ResetNow);
    reset.Performed(true);
    EXPECT_EQ(reset.Current(), CurrentPacket{});
    EXPECT_FALSE(reset.FirstRow().Running());
    EXPECT_TRUE(reset.PanesActive());
    reset.Performed(false);
    EXPECT_FALSE(reset.PanesActive());
}

TEST(ViewResetTest, DocumentChangeStopsTheFirstRowSelection) {
    ViewReset reset;
    reset.FirstRow().Start();
    reset.DocumentChanging();
    EXPECT_FALSE(reset.FirstRow().Running());
}

// A false second argument means waiting, whatever the first. RetryTick gives nothing until it is
// called with true, then gives a value once and clears the pending retry.
TEST(ViewResetTest, WaitsForTheViewWithTheLastArgument) {
    ViewReset reset;
    EXPECT_EQ(reset.Request(false, false), ViewReset::Action::WaitForView);
    EXPECT_EQ(reset.Request(true, false), ViewReset::Action::WaitForView);
    EXPECT_TRUE(reset.RetryPending());
    EXPECT_EQ(reset.RetryTick(false), std::nullopt);
    EXPECT_EQ(reset.RetryTick(true), std::optional<bool>(true));
    EXPECT_FALSE(reset.RetryPending());
    EXPECT_EQ(reset.RetryTick(true), std::nullopt);
}

}  // namespace
}  // namespace tenrec::frame
