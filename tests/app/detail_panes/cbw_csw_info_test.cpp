/*
 * Tests for BuildCbwCswInfo, which turns one bulk record holding a mass-storage CBW or CSW into a
 * tree of named groups and rows. The tests read the tree through the pane fixture's FindGroup and
 * Value helpers, by group path and row name. The build takes the record view, the packet number
 * shown as "Packet No", a flag that allows a sense lookup, and a SenseLookup callback. The
 * callback is called only for REQUEST SENSE with the flag set. CountingLookup records each call
 * and the maximum length asked for.
 */
#include "app/detail_panes/cbw_csw_info.h"

#include <gtest/gtest.h>

#include "tests/app/detail_panes/pane_fixture.h"
#include "tests/app/document/capture_records.h"

namespace tenrec::detail_panes {
namespace {

using document::testing::Cbw;
using document::testing::Csw;
using testing::FindGroup;
using testing::FindRow;
using testing::Value;
using testing::View;

// Fn's lambda captures this, so the CountingLookup must outlive every call to the function it
// returns. Each call returns the same result.
struct CountingLookup {
    document::SenseResult result;
    int calls = 0;
    std::uint32_t lastMax = 0;
    SenseLookup Fn() {
        return [this](std::uint32_t max) {
            ++calls;
            lastMax = max;
            return result;
        };
    }
};

TEST(CbwCswInfo, ReadCbwShowsTheDecodedCommand) {
    // A READ(10) CDB. Bytes 2 to 5 (00 00 10 00) read big-endian as block address 4096, and bytes
    // 7 and 8 (00 08) as 8 blocks.
    const auto bytes = Cbw(0x11, 0, {0x28, 0, 0, 0, 0x10, 0, 0, 0, 8, 0}, 4096);
    CountingLookup lookup;
    const PropertyTree tree = BuildCbwCswInfo(View(bytes), 40, true, lookup.Fn());
    EXPECT_EQ(Value(tree, {"Packet Info"}, "Packet No"), "40");
    EXPECT_EQ(Value(tree, {"Packet Info"}, "Request or Complete"), "Request Packet");
    EXPECT_EQ(Value(tree, {"CBW"}, "CBW Signature"), "'USBC'");
    EXPECT_EQ(Value(tree, {"CBW"}, "CBW Tag"), "0x00000011");
    EXPECT_EQ(Value(tree, {"CBW"}, "Lun"), "0");
    EXPECT_EQ(Value(tree, {"CBW"}, "CBW Flags"), "0x80  Data In");
    EXPECT_EQ(Value(tree, {"CBW"}, "DataTransferLength"), "4096  (0x1000)");
    EXPECT_EQ(Value(tree, {"CBW"}, "CDB Length"), "10");
    EXPECT_EQ(Value(tree, {"CBW"}, "CDB"), " 28:00:00:00:10:00:00:00:08:00");
    EXPECT_EQ(Value(tree, {"CBW"}, "CDB CMD"), "READ");
    EXPECT_EQ(Value(tree, {"CBW"}, "Logical block address"), "4096  (0x1000)");
    EXPECT_EQ(Value(tree, {"CBW"}, "Blocks or Allocation length"), "8  (0x8)");
    // A READ never calls the sense lookup, and a CBW record produces no CSW group.
    EXPECT_EQ(lookup.calls, 0);
    EXPECT_EQ(FindGroup(tree, {"CSW"}), nullptr);
}

TEST(CbwCswInfo, TestUnitReadyAndUnknownCommand) {
    auto tur = Cbw(1, 0, {0, 0, 0, 0, 0, 0}, 0);
    // The CBW follows the 44-byte record header and a 128-byte URB; byte 12 of the CBW is its
    // flags byte.
    tur[44 + 128 + 12] = 0;  // bmCBWFlags: no data stage
    PropertyTree tree = BuildCbwCswInfo(View(tur), 0, true, {});
    EXPECT_EQ(Value(tree, {"CBW"}, "CBW Flags"), "0x00  No Data Xfer");
    EXPECT_EQ(Value(tree, {"CBW"}, "DataTransferLength"), "0");
    EXPECT_EQ(Value(tree, {"CBW"}, "CDB CMD"), "Test Unit Ready");

    tree = BuildCbwCswInfo(View(Cbw(1, 0, {0xC5, 1, 2}, 0)), 0, true, {});
    // An opcode the pane does not decode leaves the raw CDB as the last row, with no decoded
    // command rows after it.
    EXPECT_EQ(FindGroup(tree, {"CBW"})->rows.back().name, "CDB");
}

TEST(CbwCswInfo, DeclaredCdbLengthAboveSixteenShowsSixteenBytes) {
    auto bytes = Cbw(1, 0, {0x28}, 0);
    // CBW byte 14 is the CDB length. The row shows the declared 40, but the dump stops at the
    // 16-byte CDB field, each byte taking three characters, as in " 28:".
    bytes[44 + 128 + 14] = 40;
    const PropertyTree tree = BuildCbwCswInfo(View(bytes), 0, true, {});
    EXPECT_EQ(Value(tree, {"CBW"}, "CDB Length"), "40");
    EXPECT_EQ(Value(tree, {"CBW"}, "CDB").size(), 16u * 3);
}

TEST(CbwCswInfo, RequestSenseLooksUpTheSenseData) {
    struct Case {
        bool search;
        document::SenseResult result;
        int calls;
        bool group;
    };
    const document::SenseResult found{0, 0x05, 0x24, 0x00};
    const std::vector<Case> cases{
        {true, found, 1, true},
        {true, document::SenseResult{}, 1, false},
        {false, found, 0, false},
    };
    for (const Case& c : cases) {
        CountingLookup lookup{c.result};
        const PropertyTree tree =
            BuildCbwCswInfo(View(Cbw(1, 0, {0x03, 0, 0, 0, 18, 0}, 18)), 0, c.search, lookup.Fn());
        EXPECT_EQ(lookup.calls, c.calls);
        EXPECT_EQ(FindGroup(tree, {"REQUEST SENSE INFO"}) != nullptr, c.group);
        // The search flag gates the call, and the lookup's result gates the group. A found result
        // with the flag clear still shows no group.
        if (c.calls == 1) {
            EXPECT_EQ(lookup.lastMax, 18u);
        }
        if (c.group) {
            EXPECT_EQ(Value(tree, {"REQUEST SENSE INFO"}, "SenseKey"), "05H :: ILLEGAL REQUEST");
            EXPECT_EQ(Value(tree, {"REQUEST SENSE INFO"}, "SenseCodeQualifier"), "00H");
            EXPECT_EQ(Value(tree, {"REQUEST SENSE INFO"}, "SenseCode").substr(0, 7), "24H :: ");
        }
    }
    // A key with no name shows only its hex value.
    CountingLookup keyOnly{{0, 0x0C, 0x00, 0x00}};
    const PropertyTree tree =
        BuildCbwCswInfo(View(Cbw(1, 0, {0x03, 0, 0, 0, 18, 0}, 18)), 0, true, keyOnly.Fn());
    EXPECT_EQ(Value(tree, {"REQUEST SENSE INFO"}, "SenseKey"), "0CH");
}

TEST(CbwCswInfo, CswShowsStatusAndResidue) {
    // Csw takes the tag and the status byte. Status 0 and 1 are the two statuses checked here.
    PropertyTree tree = BuildCbwCswInfo(View(Csw(9, 0)), 3, true, {});
    EXPECT_EQ(Value(tree, {"CSW"}, "CSW Signature"), "'USBS'");
    EXPECT_EQ(Value(tree, {"CSW"}, "CSW Tag"), "0x00000009");
    EXPECT_EQ(Value(tree, {"CSW"}, "Data Residue"), "0  (0x0)");
    EXPECT_EQ(Value(tree, {"CSW"}, "CSW Status"), "0  :Command Passed");
    tree = BuildCbwCswInfo(View(Csw(9, 1)), 3, true, {});
    EXPECT_EQ(Value(tree, {"CSW"}, "CSW Status"), "1  :Command Failed");
}

TEST(CbwCswInfo, GreyAllGreysEveryGroupAndRow) {
    PropertyTree tree = BuildCbwCswInfo(View(Cbw(1, 0)), 0, false, {});
    GreyAll(tree);
    // Flatten reaches rows nested below the top-level groups, so every row at any depth must be
    // greyed.
    for (const FlatRow& row : Flatten(tree)) EXPECT_TRUE(row.row->greyed) << row.row->name;
    for (const PropertyGroup& g : tree) EXPECT_TRUE(g.greyed);
}

}  // namespace
}  // namespace tenrec::detail_panes
