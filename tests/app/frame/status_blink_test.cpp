/*
 * StatusBlink models a blinking status-bar pane. SetText stores the text and colour and picks the
 * timer period. Each Tick swaps between the stored text and a single space, and Clear or empty
 * text stops the timer. The tests call Tick by hand and read what the pane would show.
 */
#include "app/frame/status_blink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/document/document_sink.h"

namespace tenrec::frame {
namespace {

using std::chrono::milliseconds;

/// What the pane shows over `ticks` ticks of the timer.
std::vector<std::string> PaneOverTicks(StatusBlink& blink, int ticks) {
    // The first entry is the state before any tick, so the result has ticks + 1 entries.
    std::vector<std::string> shown{blink.PaneText()};
    for (int i = 0; i < ticks; ++i) {
        blink.Tick();
        shown.push_back(blink.PaneText());
    }
    return shown;
}

TEST(StatusBlinkTest, TextBlinksEverySecondInItsColour) {
    StatusBlink blink;
    const std::uint32_t colour = document::Rgb(0x94, 0x4D, 0x53);
    blink.SetText("データ解析中...", colour);
    EXPECT_EQ(blink.TimerPeriod(), milliseconds(1000));
    EXPECT_EQ(blink.PaneColour(), colour);
    EXPECT_EQ(PaneOverTicks(blink, 3),
              (std::vector<std::string>{"データ解析中...", " ", "データ解析中...", " "}));
    EXPECT_EQ(blink.TimerPeriod(), milliseconds(1000));
}

// Only that exact text gets the 350 ms period; one trailing space is enough to fall back to 1000
// ms.
TEST(StatusBlinkTest, OnlyTheExactTriggerTextBlinksFast) {
    StatusBlink blink;
    blink.SetText("モニタリング実行中！  **[TRIGGER DETECT!!]**", 0xFF);
    EXPECT_EQ(blink.TimerPeriod(), milliseconds(350));
    blink.SetText("モニタリング実行中！  **[TRIGGER DETECT!!]** ", 0xFF);
    EXPECT_EQ(blink.TimerPeriod(), milliseconds(1000));
    blink.SetText("モニタリング実行中！！", 0xFF);
    EXPECT_EQ(blink.TimerPeriod(), milliseconds(1000));
}

TEST(StatusBlinkTest, NewTextRestartsWithTheTextShown) {
    StatusBlink blink;
    blink.SetText("A", 1);
    blink.Tick();
    EXPECT_EQ(blink.PaneText(), " ");
    blink.SetText("B", 2);
    EXPECT_EQ(blink.PaneText(), "B");
    EXPECT_EQ(blink.PaneColour(), 2u);
    blink.Tick();
    EXPECT_EQ(blink.PaneText(), " ");
}

// Empty text leaves the pane empty rather than a space, and the colour goes back to 0.
TEST(StatusBlinkTest, EmptyTextStopsTheTimerAndResetsTheColour) {
    StatusBlink blink;
    blink.SetText("A", 0x123456);
    blink.SetText("", 0x654321);
    EXPECT_EQ(blink.TimerPeriod(), std::nullopt);
    EXPECT_FALSE(blink.Blinking());
    EXPECT_EQ(blink.PaneColour(), 0u);
    EXPECT_EQ(blink.PaneText(), "");
}

// Unlike empty text, Clear shows a single space and forgets the stored text.
TEST(StatusBlinkTest, ClearShowsABlankAndStopsTheTimer) {
    StatusBlink blink;
    blink.SetText("モニタリング実行中！！", 0x7F0FFF);
    blink.Tick();
    blink.Clear();
    EXPECT_EQ(blink.PaneText(), " ");
    EXPECT_EQ(blink.PaneColour(), 0u);
    EXPECT_EQ(blink.StoredText(), "");
    EXPECT_EQ(blink.TimerPeriod(), std::nullopt);
    // A tick still queued after the stop changes nothing.
    blink.Tick();
    EXPECT_EQ(blink.PaneText(), " ");
}

}  // namespace
}  // namespace tenrec::frame
