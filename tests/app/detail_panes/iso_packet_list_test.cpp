/*
 * Checks the isochronous packet list: how many rows it shows for a record, and the text of each of
 * the kIsoColumnCount cells in a row, in both the 64-bit and the 32-bit URB layout. Cells are read
 * straight from the record through a RecordView, one at a time.
 */
#include "app/detail_panes/iso_packet_list.h"

#include <gtest/gtest.h>

#include "app/decode/urb_function_codes.h"
#include "tests/app/detail_panes/pane_fixture.h"

namespace tenrec::detail_panes {
namespace {

using decode::UrbLayout;
using test_support::UrbBuilder;
using testing::View;

// Collects every cell of one row so that a whole row can be compared at once.
std::vector<std::string> Row(const decode::RecordView& view, UrbLayout layout, std::uint32_t row) {
    std::vector<std::string> cells;
    for (std::size_t c = 0; c < kIsoColumnCount; ++c) cells.push_back(IsoCellText(view, layout, row, c));
    return cells;
}

TEST(IsoPacketList, CellsInBothLayouts) {
    for (const UrbLayout layout : {UrbLayout::Bits64, UrbLayout::Bits32}) {
        // Three descriptors of offset, length and status: one succeeds, one has a status with a
        // known name, and one has a code with no name.
        const auto urb = UrbBuilder(layout, decode::URB_FUNCTION_ISOCH_TRANSFER)
                             .Isoch(10, 0, {{0, 192, 0}, {0xC0, 0, 0xC0020000}, {0x180, 16, 0xC0000099}})
                             .Build();
        const auto bytes = test_support::CompletionRecord(1, urb);
        const decode::RecordView view = View(bytes);
        ASSERT_EQ(IsoRowCount(view, layout), 3u);
        // Offsets show in hex and lengths in decimal. A zero status shows as "0 " with a trailing
        // blank, and known names get a leading blank, while an unknown code gets a text of its own
        // with no blank.
        EXPECT_EQ(Row(view, layout, 0),
                  (std::vector<std::string>{"0", "0x0", "192", "0 ", " USBD_STATUS_SUCCESS"}));
        EXPECT_EQ(Row(view, layout, 1), (std::vector<std::string>{"1", "0xC0", "0", "0xC0020000",
                                                                  " USBD_STATUS_ISO_NOT_ACCESSED_BY_HW"}));
        EXPECT_EQ(Row(view, layout, 2)[4], "USBD_STATUS_ERROR (unknown status code)");
    }
}

// The row count follows the descriptors the record actually holds, 2, not the NumberOfPackets
// value of 1000, and the cells of a row past them are empty.
TEST(IsoPacketList, RowCountIsBoundedByTheDescriptorsHeld) {
    const auto urb = UrbBuilder(UrbLayout::Bits64, decode::URB_FUNCTION_ISOCH_TRANSFER)
                         .Isoch(0, 0, {{0, 8, 0}, {8, 8, 0}})
                         .NumberOfPackets(1000)
                         .Build();
    const auto bytes = test_support::CompletionRecord(1, urb);
    EXPECT_EQ(IsoRowCount(View(bytes), UrbLayout::Bits64), 2u);
    EXPECT_EQ(IsoCellText(View(bytes), UrbLayout::Bits64, 5, 0), "");
}

}  // namespace
}  // namespace tenrec::detail_panes
