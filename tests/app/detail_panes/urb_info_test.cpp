/*
 * Checks BuildUrbInfo, which turns one record into the URB Info property tree. The tree holds a
 * Packet group with the record's identity and time, and a URB group whose rows and sub-groups
 * depend on the URB function, the layout, the record kind and the options. Records come from
 * UrbBuilder and the test-support record builders and are read through a RecordView. The
 * expectations pin down row names, value texts, descriptions, greying and expansion.
 */
#include "app/detail_panes/urb_info.h"

#include <gtest/gtest.h>

#include "app/decode/urb_function_codes.h"
#include "tests/app/detail_panes/pane_fixture.h"

namespace tenrec::detail_panes {
namespace {

using decode::UrbLayout;
using test_support::ByteVector;
using test_support::UrbBuilder;
using testing::FindGroup;
using testing::FindRow;
using testing::SubGroups;
using testing::Value;
using testing::View;

// infer and onRequest go into the second and third option fields, and the fourth is left empty.
UrbInfoOptions Options(UrbLayout layout, bool infer = true, bool onRequest = true) {
    return {layout, infer, onRequest, {}};
}

TEST(UrbInfo, PacketGroupShowsIdentityAndTime) {
    test_support::RecordOptions options;
    // A time stamp of 3004005006 microseconds shows as 3004.005,006: seconds, then milliseconds
    // after the dot and microseconds after the comma.
    options.timeStamp = 3004005006;
    const auto urb = UrbBuilder(UrbLayout::Bits64, decode::URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER).Build();
    const auto bytes = test_support::CompletionRecord(77, urb, {}, options);
    const PropertyTree tree = BuildUrbInfo(View(bytes), 12, Options(UrbLayout::Bits64));
    // A bulk completion gives just the two top groups, Packet and URB.
    ASSERT_EQ(tree.size(), 2u);
    EXPECT_EQ(Value(tree, {"Packet"}, "Packet No"), "12");
    EXPECT_EQ(FindRow(tree, {"Packet"}, "Packet No")->description, "Packet No");
    EXPECT_EQ(Value(tree, {"Packet"}, "Sequence No"), "77");
    EXPECT_EQ(Value(tree, {"Packet"}, "Time(sec.ms,us) "), "3004.005,006");
    EXPECT_EQ(Value(tree, {"Packet"}, "Request or Complete"), "Complete Packet");
}

TEST(UrbInfo, GetDescriptorCompletionInBothLayouts) {
    for (const UrbLayout layout : {UrbLayout::Bits64, UrbLayout::Bits32}) {
        SCOPED_TRACE(layout == UrbLayout::Bits64 ? "64" : "32");
        // The same function and fields must give the same texts in both layouts.
        const auto urb = UrbBuilder(layout, decode::URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE)
                             .TransferBufferLength(18)
                             .TransferBuffer(0xFFFFA000)
                             .DescriptorRequest(0, 1, 0)
                             .UsbdDeviceHandle(0x1234)
                             .Build();
        const ByteVector data(18, 0x12);
        const auto bytes = test_support::CompletionRecord(5, urb, data);
        const PropertyTree tree = BuildUrbInfo(View(bytes), 1, Options(layout));
        // The function shows as decimal 11, and status 0 is named USBD_STATUS_SUCCESS and not
        // greyed on a completion.
        EXPECT_EQ(Value(tree, {"URB"}, "URB Function"), "11");
        EXPECT_EQ(Value(tree, {"URB"}, "URB Function name"), "GET_DESCRIPTOR_FROM_DEVICE");
        EXPECT_EQ(Value(tree, {"URB"}, "URB Status"), "0");
        EXPECT_EQ(Value(tree, {"URB"}, "URB Status name"), "USBD_STATUS_SUCCESS");
        EXPECT_FALSE(FindRow(tree, {"URB"}, "URB Status")->greyed);
        EXPECT_EQ(Value(tree, {"URB"}, "URB length"), std::to_string(urb.size()));
        EXPECT_EQ(Value(tree, {"URB"}, "USBD DeviceHandle"), "0x1234");
        // The device handle is shown but greyed, with PVOID as its description.
        EXPECT_TRUE(FindRow(tree, {"URB"}, "USBD DeviceHandle")->greyed);
        EXPECT_EQ(FindRow(tree, {"URB"}, "USBD DeviceHandle")->description, "PVOID");
        EXPECT_EQ(Value(tree, {"URB"}, "USBD Flags"), "0");
        // The length is shown in decimal followed by hex: 18 (0x12).
        EXPECT_EQ(Value(tree, {"URB", "XFER Buffer"}, "TransferBufferLength"), "18 (0x12)");
        EXPECT_EQ(Value(tree, {"URB", "XFER Buffer"}, "TransferBuffer"), "0xFFFFA000");
        EXPECT_EQ(Value(tree, {"URB", "XFER Buffer"}, "TransferBufferMDL"), "0");
        // Here the bytes sit between asterisks, as for the built SELECT_CONFIGURATION packet
        // below, while the CONTROL_TRANSFER request, which carries its own packet, shows them
        // between blanks. DescriptorRequest(0, 1, 0) gives wValue 0x0100, stored low byte first as
        // 00 01, and wLength 0x12 matches TransferBufferLength 18.
        EXPECT_EQ(Value(tree, {"URB", "SETUP PACKET"}, "SETUP PACKET"), "* 80 06 00 01 00 00 12 00*");
        // Single fields show as hex with an H suffix, wValue and wLength as four digits.
        EXPECT_EQ(Value(tree, {"URB", "SETUP PACKET"}, "bmReqquestType"), "80H");
        EXPECT_EQ(Value(tree, {"URB", "SETUP PACKET"}, "bRequest"), "06H");
        EXPECT_EQ(Value(tree, {"URB", "SETUP PACKET"}, "wValue"), "0100H");
        EXPECT_EQ(Value(tree, {"URB", "SETUP PACKET"}, "wLength"), "0012H");
        // The label's name begins with a blank, and the row is greyed.
        const PropertyRow* label = FindRow(tree, {"URB", "SETUP PACKET"}, " Standard Request");
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(label->greyed);
        EXPECT_TRUE(FindGroup(tree, {"URB", "SETUP PACKET"})->expanded);
    }
}

// On a request record both status rows show a single blank and are greyed, whatever the URB's
// status field holds, here 5.
TEST(UrbInfo, RequestRecordGreysTheStatusRows) {
    const auto urb =
        UrbBuilder(UrbLayout::Bits64, decode::URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER).Status(5).Build();
    const auto bytes = test_support::RequestRecord(3, urb);
    const PropertyTree tree = BuildUrbInfo(View(bytes), 0, Options(UrbLayout::Bits64));
    for (const char* name : {"URB Status", "URB Status name"}) {
        const PropertyRow* row = FindRow(tree, {"URB"}, name);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->value, " ");
        EXPECT_TRUE(row->greyed);
    }
    EXPECT_EQ(FindRow(tree, {"URB"}, "URB Status name")->description, "URB Status NaMe");
}

// The URB group's sub-groups, in order, for each function. The unknown function number 60 gets
// none, plus a placeholder name.
TEST(UrbInfo, OptionalGroupsFollowTheFunction) {
    struct Case {
        std::uint16_t function;
        std::vector<std::string> groups;
    };
    const std::vector<Case> cases{
        {decode::URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER,
         {"PipeHandle", "XFER Buffer", "TransferFlag", "Other (option, reserved)"}},
        {decode::URB_FUNCTION_ISOCH_TRANSFER,
         {"PipeHandle", "XFER Buffer", "TransferFlag", "ISOCH TRANSFER", "Other (option, reserved)"}},
        {decode::URB_FUNCTION_CONTROL_TRANSFER_EX,
         {"PipeHandle", "XFER Buffer", "TransferFlag", "SETUP PACKET", "Other (option, reserved)"}},
        {60, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        UrbBuilder builder(UrbLayout::Bits64, c.function);
        // CONTROL_TRANSFER_EX gets a setup packet and a timeout, and ISOCH_TRANSFER one
        // descriptor, so that their extra groups have data to show.
        if (c.function == decode::URB_FUNCTION_CONTROL_TRANSFER_EX) {
            builder.SetupPacket({0x80, 6, 0, 1, 0, 0, 0x12, 0}).Timeout(5000);
        }
        if (c.function == decode::URB_FUNCTION_ISOCH_TRANSFER) builder.Isoch(100, 0, {{0, 8, 0}});
        const auto bytes = test_support::CompletionRecord(1, builder.Build());
        const PropertyTree tree = BuildUrbInfo(View(bytes), 0, Options(UrbLayout::Bits64));
        EXPECT_EQ(SubGroups(tree, {"URB"}), c.groups);
        if (c.function == 60) {
            EXPECT_EQ(Value(tree, {"URB"}, "URB Function name"), "URB_FUNCTION ? UNKNOWN ? ");
        }
    }
}

TEST(UrbInfo, OtherGroupHoldsTimeoutOrUrbLink) {
    const auto ex = test_support::CompletionRecord(
        1, UrbBuilder(UrbLayout::Bits64, decode::URB_FUNCTION_CONTROL_TRANSFER_EX).Timeout(5000).Build());
    // CONTROL_TRANSFER_EX puts Timeout in the Other group with no UrbLink row, and that group
    // starts collapsed.
    PropertyTree tree = BuildUrbInfo(View(ex), 0, Options(UrbLayout::Bits64));
    EXPECT_EQ(Value(tree, {"URB", "Other (option, reserved)"}, "Timeout (msec)"), "5000");
    EXPECT_EQ(FindRow(tree, {"URB", "Other (option, reserved)"}, "UrbLink"), nullptr);
    EXPECT_FALSE(FindGroup(tree, {"URB", "Other (option, reserved)"})->expanded);

    const auto bulk = test_support::CompletionRecord(
        1,
        UrbBuilder(UrbLayout::Bits32, decode::URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER).PipeHandle(0).Build());
    // A 32-bit bulk transfer shows UrbLink in Other instead, greyed.
    tree = BuildUrbInfo(View(bulk), 0, Options(UrbLayout::Bits32));
    EXPECT_EQ(Value(tree, {"URB", "Other (option, reserved)"}, "UrbLink"), "0");
    EXPECT_TRUE(FindRow(tree, {"URB", "Other (option, reserved)"}, "UrbLink")->greyed);
    // A zero pipe handle shows as 0x0, while a zero UrbLink shows as a plain 0.
    EXPECT_EQ(Value(tree, {"URB", "PipeHandle"}, "PipeHandle"), "0x0");
}

TEST(UrbInfo, SetupPacketFollowsTheSettings) {
    // A SELECT_CONFIGURATION completion carries no setup packet. With infer on, the pane builds
    // one from the configuration value; with infer off, no SETUP PACKET group appears. A
    // CONTROL_TRANSFER request shows its own bytes whether infer is on or off, but only while
    // onRequest is set.
    const auto select = UrbBuilder(UrbLayout::Bits64, decode::URB_FUNCTION_SELECT_CONFIGURATION)
                            .SelectConfiguration(0xFFFF8000)
                            .Build();
    test_support::RecordOptions configured;
    const ByteVector completion = [&] {
        auto bytes = test_support::CompletionRecord(1, select, {}, configured);
        // The 1 written here becomes the third byte of the built packet, 00 09 01 00 ...
        bytes[16] = 1;  // ConfigValue
        return bytes;
    }();
    PropertyTree tree = BuildUrbInfo(View(completion), 0, Options(UrbLayout::Bits64, true));
    EXPECT_EQ(Value(tree, {"URB", "SETUP PACKET"}, "SETUP PACKET"), "* 00 09 01 00 00 00 00 00*");
    EXPECT_EQ(SubGroups(tree, {"URB"}), std::vector<std::string>{"SETUP PACKET"});
    tree = BuildUrbInfo(View(completion), 0, Options(UrbLayout::Bits64, false));
    EXPECT_TRUE(SubGroups(tree, {"URB"}).empty());

    const auto control = UrbBuilder(UrbLayout::Bits64, decode::URB_FUNCTION_CONTROL_TRANSFER)
                             .SetupPacket({0x21, 0x09, 0, 2, 0, 0, 1, 0})
                             .Build();
    const auto request = test_support::RequestRecord(2, control);
    for (const bool infer : {true, false}) {
        tree = BuildUrbInfo(View(request), 0, Options(UrbLayout::Bits64, infer, true));
        EXPECT_EQ(Value(tree, {"URB", "SETUP PACKET"}, "SETUP PACKET"), "  21 09 00 02 00 00 01 00 ");
    }
    tree = BuildUrbInfo(View(request), 0, Options(UrbLayout::Bits64, true, false));
    EXPECT_EQ(FindGroup(tree, {"URB", "SETUP PACKET"}), nullptr);
}

TEST(UrbInfo, TransferBufferLengthIsThirtyTwoBits) {
    // Only 32 bits of TransferBufferLength are read, so it shows 512 (0x200) even beside a 64-bit
    // TransferBuffer whose high half is all ones.
    const auto urb = UrbBuilder(UrbLayout::Bits64, decode::URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER)
                         .TransferBufferLength(512)
                         .TransferBuffer(0xFFFFFFFF00000000ull)
                         .Build();
    const auto bytes = test_support::CompletionRecord(1, urb);
    const PropertyTree tree = BuildUrbInfo(View(bytes), 0, Options(UrbLayout::Bits64));
    EXPECT_EQ(Value(tree, {"URB", "XFER Buffer"}, "TransferBufferLength"), "512 (0x200)");
}

TEST(UrbInfo, FieldsBeyondACutCopyAreEmptyAndGreyed) {
    // A record cut after the first 16 URB bytes, as the last record of a stream may be.
    const auto urb = UrbBuilder(UrbLayout::Bits64, decode::URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER)
                         .TransferBufferLength(64)
                         .Build();
    auto bytes = test_support::CompletionRecord(1, urb);
    // Keeps the 44 bytes ahead of the URB and 16 URB bytes. The function number, within those 16
    // bytes, still reads 9, while USBD Flags and TransferBufferLength, which lie past the cut, are
    // empty and greyed.
    bytes.resize(44 + 16);
    const PropertyTree tree = BuildUrbInfo(View(bytes), 0, Options(UrbLayout::Bits64));
    EXPECT_EQ(Value(tree, {"URB"}, "URB Function"), "9");
    const PropertyRow* flags = FindRow(tree, {"URB"}, "USBD Flags");
    ASSERT_NE(flags, nullptr);
    EXPECT_EQ(flags->value, "");
    EXPECT_TRUE(flags->greyed);
    const PropertyRow* length = FindRow(tree, {"URB", "XFER Buffer"}, "TransferBufferLength");
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(length->value, "");
    EXPECT_TRUE(length->greyed);
}

}  // namespace
}  // namespace tenrec::detail_panes
