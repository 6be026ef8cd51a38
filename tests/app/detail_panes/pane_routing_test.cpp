/*
 * Checks RoutePacket, which decides three things for one record: whether the detail panes show it
 * at all, whether the isochronous tab applies, and whether the CBW/CSW grid is filled, greyed or
 * hidden. It takes into account the device's interface codes and the URB layout. Records come from
 * the document test builders for bulk, CBW, CSW, control and isochronous packets.
 */
#include "app/detail_panes/pane_routing.h"

#include <gtest/gtest.h>

#include "app/decode/urb_function_codes.h"
#include "protocol/little_endian.h"
#include "tests/app/detail_panes/pane_fixture.h"
#include "tests/app/document/capture_records.h"

namespace tenrec::detail_panes {
namespace {

using decode::UrbLayout;
using testing::View;

// The first pair is the mass-storage bulk-only case the grid serves; the second is a HID device,
// on which the grid is hidden.
constexpr decode::InterfaceCodes kBulkOnly{0x08, 0x50};
constexpr decode::InterfaceCodes kHid{0x03, 0x00};

// A bulk record carrying the given data, built as a completion when completion is true and as a
// request otherwise.
test_support::ByteVector BulkWith(bool completion, test_support::ByteVector data) {
    return document::testing::Bulk(completion, 1, 0x81, data);
}

// Data of size bytes, all zero apart from the four-character tag at its start.
test_support::ByteVector Wrapper(const char* tag, std::size_t size) {
    test_support::ByteVector data(size, 0);
    std::copy(tag, tag + 4, data.begin());
    return data;
}

TEST(PaneRouting, Cases) {
    struct Case {
        const char* name;
        test_support::ByteVector record;
        decode::InterfaceCodes device;
        PaneRoute expected;
    };
    const auto iso = test_support::CompletionRecord(
        1, test_support::UrbBuilder(UrbLayout::Bits64, decode::URB_FUNCTION_ISOCH_TRANSFER)
               .Isoch(0, 0, {{0, 1, 0}})
               .Build());
    auto invalid = BulkWith(false, Wrapper("USBC", 31));
    // Storing RECORD_REQUEST at byte 12 gives a record that RoutePacket rejects: it is not shown,
    // gets no tab and has its grid hidden.
    protocol::StoreLe<std::uint16_t>(invalid.data() + 12, protocol::RECORD_REQUEST);
    // Routing by the data of a bulk-only device: a USBC wrapper fills the grid whether it is 13 or
    // 31 bytes long, while a 31-byte USBS request, a 512-byte data stage and a control transfer
    // leave the grid greyed. On HID the grid is hidden, and an isochronous record adds the tab on
    // either device.
    const std::vector<Case> cases{
        {"cbw", document::testing::Cbw(1, 0), kBulkOnly, {true, false, CbwCswAction::Fill}},
        {"csw", document::testing::Csw(1), kBulkOnly, {true, false, CbwCswAction::Fill}},
        {"13-byte USBC completion",
         BulkWith(true, Wrapper("USBC", 13)),
         kBulkOnly,
         {true, false, CbwCswAction::Fill}},
        {"31-byte USBC completion",
         BulkWith(true, Wrapper("USBC", 31)),
         kBulkOnly,
         {true, false, CbwCswAction::Fill}},
        {"31-byte USBS", BulkWith(false, Wrapper("USBS", 31)), kBulkOnly, {true, false, CbwCswAction::Grey}},
        {"data stage",
         BulkWith(true, test_support::ByteVector(512, 1)),
         kBulkOnly,
         {true, false, CbwCswAction::Grey}},
        {"control", document::testing::Control(true, 1), kBulkOnly, {true, false, CbwCswAction::Grey}},
        {"cbw on hid", document::testing::Cbw(1, 0), kHid, {true, false, CbwCswAction::Hide}},
        {"iso on hid", iso, kHid, {true, true, CbwCswAction::Hide}},
        {"iso on bulk-only", iso, kBulkOnly, {true, true, CbwCswAction::Grey}},
        {"not valid", invalid, kBulkOnly, {false, false, CbwCswAction::Hide}},
    };
    for (const Case& c : cases) {
        const PaneRoute r = RoutePacket(View(c.record), c.device, UrbLayout::Bits64);
        EXPECT_EQ(r.show, c.expected.show) << c.name;
        EXPECT_EQ(r.isoTab, c.expected.isoTab) << c.name;
        EXPECT_EQ(r.cbwCsw, c.expected.cbwCsw) << c.name;
    }
}

TEST(PaneRouting, TransferBufferLengthMustMatch) {
    auto cbw = document::testing::Cbw(1, 0);
    // A TransferBufferLength of 512 in the header no longer agrees with the wrapper's data, and
    // that is enough to grey the grid of an otherwise valid CBW.
    protocol::StoreLe<std::uint32_t>(cbw.data() + 28, 512);  // TransferBufferLength of the header
    EXPECT_EQ(RoutePacket(View(cbw), kBulkOnly, UrbLayout::Bits64).cbwCsw, CbwCswAction::Grey);
}

}  // namespace
}  // namespace tenrec::detail_panes
