// The frame's small decisions: the idle message, the analysis-done outcome and the progress pane.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/document/document_messages.h"
#include "app/document/document_sink.h"
#include "app/document/packet_analysis.h"
#include "app/frame/analysis_done.h"
#include "app/frame/idle_message.h"
#include "app/frame/progress_pane.h"

namespace tenrec::frame {
namespace {

using document::MessageIcon;

// The four input values are listed in IdleMessageInput's declaration order. The cases pin that a
// false first value gives an empty or blank text, and a true one gives the monitoring line. The
// run-mode and monitor-mode parts vary with the other values.
struct IdleCase {
    IdleMessageInput input;
    std::string text;
};

TEST(IdleMessageTest, Texts) {
    const std::vector<IdleCase> cases = {
        {{false, false, 0, 0}, ""},
        {{false, true, 1, 1}, "      "},
        {{true, false, 1, 0}, "Monitoring now...    <free run>  [App Monitor mode]"},
        {{true, true, 0, 1}, "Monitoring now...    <one shot>  [Driver Monitor mode]"},
        {{true, false, 2, 3}, "Monitoring now...    <one shot>  "},
    };
    for (const IdleCase& c : cases) EXPECT_EQ(IdleMessageText(c.input), c.text);
}

TEST(AnalysisDoneTest, RowsListedWithoutFailure) {
    // A completed analysis with three listed rows shows the rows and raises no message.
    const AnalysisDoneOutcome outcome = DecideAnalysisDone(document::kAnalysisDone, 3);
    EXPECT_TRUE(outcome.showRows);
    EXPECT_FALSE(outcome.failure);
    EXPECT_FALSE(outcome.noPackets);
}

TEST(AnalysisDoneTest, NothingListedWarns) {
    // Zero rows hides the list and yields the warning.
    const AnalysisDoneOutcome outcome = DecideAnalysisDone(document::kAnalysisDone, 0);
    EXPECT_FALSE(outcome.showRows);
    ASSERT_TRUE(outcome.noPackets);
    EXPECT_EQ(outcome.noPackets->text, "有効なパケットはありません.");
    EXPECT_EQ(outcome.noPackets->icon, MessageIcon::Warning);
}

// The cases pin which result values produce an error message. Two different values share the
// memory text, and the rest get the unknown-error text with the value in hex without leading
// zeros; the value 0x1000 prints as 0x1000.
TEST(AnalysisDoneTest, FailureMessages) {
    struct Case {
        std::uint32_t result;
        std::string text;  // empty: no message
    };
    const std::vector<Case> cases = {
        {0, ""},
        {0x00F00FFF, ""},  // no failure bit
        {0xA10C0000, "*** メモリ確保に失敗しました ***\n"},
        {0xA11CD000, "*** メモリ確保に失敗しました ***\n"},
        {document::kIndexFileError, "不明なエラーが発生しました。  (0x80120000)"},
        {0x00001000, "不明なエラーが発生しました。  (0x1000)"},
    };
    for (const Case& c : cases) {
        const auto message = ResultFailureMessage(c.result);
        if (c.text.empty()) {
            // std::hex makes a failing result print in the same hex form as the table.
            EXPECT_FALSE(message) << std::hex << c.result;
            continue;
        }
        ASSERT_TRUE(message) << std::hex << c.result;
        EXPECT_EQ(message->text, c.text);
        EXPECT_EQ(message->icon, MessageIcon::Error);
    }
    // An index that could not be written lists nothing: both messages, failure first.
    const AnalysisDoneOutcome outcome = DecideAnalysisDone(document::kIndexFileError, 0);
    EXPECT_TRUE(outcome.failure);
    EXPECT_TRUE(outcome.noPackets);
}

// ProgressPane aggregates as {range, position}. An unknown message code returns false and leaves
// the pane alone. Positions are clamped into 0..range: 500 becomes 400 and -5 becomes 0. A reset
// restores {100, 0} whatever its argument.
TEST(ProgressPaneTest, Messages) {
    ProgressPane pane;
    EXPECT_TRUE(ApplyProgressMessage(pane, document::kProgressSetRange, 400));
    EXPECT_EQ(pane, (ProgressPane{400, 0}));
    EXPECT_TRUE(ApplyProgressMessage(pane, document::kProgressSetPosition, 123));
    EXPECT_EQ(pane, (ProgressPane{400, 123}));
    EXPECT_FALSE(ApplyProgressMessage(pane, 11, 7));
    EXPECT_EQ(pane, (ProgressPane{400, 123}));
    EXPECT_TRUE(ApplyProgressMessage(pane, document::kProgressSetPosition, 500));  // never past the range
    EXPECT_EQ(pane.position, 400u);
    EXPECT_TRUE(ApplyProgressMessage(pane, document::kProgressSetPosition, -5));
    EXPECT_EQ(pane.position, 0u);
    EXPECT_TRUE(ApplyProgressMessage(pane, document::kProgressReset, 999));
    EXPECT_EQ(pane, (ProgressPane{100, 0}));
}

}  // namespace
}  // namespace tenrec::frame
