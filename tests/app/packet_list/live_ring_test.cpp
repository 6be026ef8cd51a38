/*
 * Tests the live summary ring and the row colour rules of the packet list. Summaries go into a
 * ring of 2000 slots only while the monitoring flag is set, and a snapshot reads them back oldest
 * first. RowMarks learns a row's marks from the cells it has seen and picks each later cell's
 * colours from those marks, the selection and its third argument.
 */
#include "app/packet_list/live_ring.h"

#include <gtest/gtest.h>

#include <memory>

#include "app/packet_list/row_colours.h"
#include "app/packet_list/summary_cells.h"
#include "tests/support/record_file_builder.h"

namespace tenrec::packet_list {
namespace {

using test_support::CompletionRecord;
using test_support::PlainUrb;

TEST(LiveRing, AddsOnlyWhileMonitoringAndWrapsAfter2000) {
    auto ring = std::make_unique<LiveRing>();
    std::atomic<bool> monitoring{false};
    const auto bytes = CompletionRecord(1, PlainUrb(64));
    const auto record = *decode::RecordView::FromBytes(bytes);
    // While the monitoring flag is false nothing is written and the call returns 0.
    EXPECT_EQ(AddLiveSummary(*ring, monitoring, record, {}), 0u);
    EXPECT_FALSE(ring->Slot(0)->Flags);

    monitoring = true;
    // The returned count rises by one per summary up to 2000, and after 2000 writes the write
    // position is back at slot 0.
    for (std::uint32_t i = 0; i < 2000; ++i) ASSERT_EQ(AddLiveSummary(*ring, monitoring, record, {}), i + 1);
    EXPECT_EQ(ring->WritePosition(), 0u);
    // Once full the count stays at 2000 while the summary count keeps rising; the 2001st summary,
    // numbered 2000, overwrites slot 0, slot 1 still holds number 1, now the oldest, and slot 2000
    // is past the end.
    EXPECT_EQ(AddLiveSummary(*ring, monitoring, record, {}), 2000u);  // the 2001st
    EXPECT_EQ(ring->WritePosition(), 1u);
    EXPECT_EQ(ring->SummaryCount(), 2001u);
    EXPECT_EQ(+ring->Slot(0)->SummaryNo, 2000u);
    EXPECT_EQ(+ring->Slot(1)->SummaryNo, 1u);
    EXPECT_FALSE(ring->Slot(2000));

    // The snapshot reads oldest first, labelled by SummaryNo.
    auto snapshot = std::make_unique<LiveRingSnapshot>();
    ring->TakeSnapshot(*snapshot);
    EXPECT_EQ(+snapshot->Row(0)->SummaryNo, 1u);
    EXPECT_EQ(+snapshot->Row(1999)->SummaryNo, 2000u);
    // The Packet cell shows the summary number after a leading blank.
    EXPECT_EQ(SummaryCellText(ListColumn::Packet, *snapshot->Row(0), snapshot->Row(0)->SummaryNo, {}), " 1");

    // Reset empties the ring and restarts the summary count.
    ring->Reset();
    EXPECT_EQ(ring->FillCount(), 0u);
    EXPECT_EQ(ring->SummaryCount(), 0u);
}

TEST(RowColours, MarksSelectTheColours) {
    const RowColour window{RowColour::Kind::SystemWindow, 0, 0, 0};
    RowMarks plain;
    // With no marks seen the background follows the third argument (0 the system window colour, 1
    // a light tint) and the text is grey.
    EXPECT_EQ(plain.ColoursOf(ListColumn::Time, "x", 0, false), (CellColours{window, Rgb(80, 80, 80)}));
    EXPECT_EQ(plain.ColoursOf(ListColumn::Time, "x", 1, false),
              (CellColours{Rgb(224, 255, 255), Rgb(80, 80, 80)}));

    RowMarks completion;
    completion.See(ListColumn::Packet, " 4");
    // The completion mark holds from column 2 on, not before it is seen.
    EXPECT_EQ(completion.ColoursOf(ListColumn::Packet, " 4", 0, false).text, Rgb(80, 80, 80));
    completion.See(ListColumn::ReqComp, " (=>>Comp) ");
    // After the completion marker in the ReqComp column, later cells take the completion text
    // colour, and a status cell starting with '*' turns red.
    EXPECT_EQ(completion.ColoursOf(ListColumn::Time, "", 0, false).text, Rgb(8, 0, 0));
    EXPECT_EQ(completion.ColoursOf(ListColumn::UrbStatus, "*C0000004H", 0, false).text, Rgb(255, 0, 0));
    // The error mark is the status column's own: a "*" elsewhere (an inferred setup packet) is not an error.
    EXPECT_EQ(completion.ColoursOf(ListColumn::SetupPkt, "* 80:06*", 0, false).text, Rgb(8, 0, 0));
    // When selected, the status error keeps red text on the selection background, while other
    // cells use the system highlight text colour.
    EXPECT_EQ(completion.ColoursOf(ListColumn::UrbStatus, "*C0000004H", 0, true),
              (CellColours{Rgb(154, 205, 50), Rgb(255, 0, 0)}));
    EXPECT_EQ(completion.ColoursOf(ListColumn::Time, "", 0, true).text.kind,
              RowColour::Kind::SystemHighlightText);

    RowMarks trigger;
    trigger.See(ListColumn::Packet, "[T][M] 1024");
    trigger.See(ListColumn::ReqComp, " (=>>Comp) ");
    // With the "[T][M]" tags seen in the Packet cell, an error status cell with third argument 1
    // gets Rgb(202, 237, 82) behind Rgb(255, 0, 255) text instead of the completion colours.
    EXPECT_EQ(trigger.ColoursOf(ListColumn::UrbStatus, "*C0000004H", 1, false),
              (CellColours{Rgb(202, 237, 82), Rgb(255, 0, 255)}));
}

}  // namespace
}  // namespace tenrec::packet_list
