/*
 * Checks the monitor info tree that BuildMonitorInfo builds from a capture's header. It covers the
 * editable comment, the device identity with names for its class, subclass and protocol codes, the
 * monitoring PC and its OS, and the start and end times as a long date and a time. FlashDrive
 * supplies a full header; the other cases leave fields unset or out of range to show which rows
 * turn greyed or read " --- ".
 */
#include "app/detail_panes/monitor_info.h"

#include <gtest/gtest.h>

#include "tests/app/detail_panes/pane_fixture.h"

namespace tenrec::detail_panes {
namespace {

using testing::FindRow;
using testing::Value;

// Builds a SystemTime from its parts and leaves the third field 0. The 2000 and 1601 dates below
// still expect Tuesday and Monday, so the weekday shown is not read from that field.
protocol::SystemTime Time(std::uint16_t y, std::uint16_t mo, std::uint16_t d, std::uint16_t h,
                          std::uint16_t mi, std::uint16_t s, std::uint16_t ms) {
    return {y, mo, 0, d, h, mi, s, ms};
}

document::CaptureInfo FlashDrive() {
    document::CaptureInfo info;
    info.identity = {0x0781, 0x5567, 0x08, 0x06, 0x50};
    info.texts.deviceDesc = u"USB 大容量記憶装置";
    info.texts.mfg = u"(標準 USB ホスト コントローラー)";
    info.comment = u"first line\r\nsecond";
    // The flags decide which optional fields count as present. Without HDR_OS_INFO and
    // HDR_COMPUTER_NAME the PC rows turn greyed, as HidAndUnknownPc shows, and HDR_X64 gives the
    // "Yes (64bit)" URB row.
    info.headerFlags = document::HDR_X64 | document::HDR_OS_INFO | document::HDR_COMPUTER_NAME;
    info.computerName = u"LABPC";
    info.osVersion = {10, 0, 19045, 2};
    info.osServicePack = u"";
    info.monitorStartTime = Time(2026, 12, 13, 12, 5, 7, 9);
    info.monitorEndTime = Time(2026, 12, 13, 12, 6, 0, 0);
    return info;
}

TEST(MonitorInfo, FlashDrive) {
    const PropertyTree tree = BuildMonitorInfo(FlashDrive());
    // The tree has five top groups: Comment, USB Device info, Monitor PC info, Monitor Start Time
    // and Monitor End Time.
    ASSERT_EQ(tree.size(), 5u);
    const PropertyRow* comment = FindRow(tree, {"Comment"}, "Comment");
    ASSERT_NE(comment, nullptr);
    EXPECT_TRUE(comment->editable);
    // The comment row keeps the stored CR LF breaks unchanged.
    EXPECT_EQ(comment->value, "first line\r\nsecond");
    EXPECT_EQ(Value(tree, {"USB Device info"}, "DeviceDesc"), "USB 大容量記憶装置");
    EXPECT_EQ(Value(tree, {"USB Device info"}, "VID"), "0x0781");
    EXPECT_EQ(Value(tree, {"USB Device info"}, "PID"), "0x5567");
    EXPECT_EQ(Value(tree, {"USB Device info"}, "ClassCode"), "0x08 (Mass Storage)");
    EXPECT_EQ(Value(tree, {"USB Device info"}, "SubClassCode"), "0x06 (SCSI command set)");
    EXPECT_EQ(Value(tree, {"USB Device info"}, "ProtocolCode"), "0x50 (Bulk-Only)");
    EXPECT_EQ(Value(tree, {"Monitor PC info"}, "ComputerName"), "LABPC");
    // The version row shows only major.minor, and the build number gets a row of its own.
    EXPECT_EQ(Value(tree, {"Monitor PC info"}, "OS Version"), "10.0");
    EXPECT_EQ(Value(tree, {"Monitor PC info"}, "OS BuildNo"), "19045");
    EXPECT_EQ(Value(tree, {"Monitor PC info"}, "URB 64bitOS?"), "Yes (64bit)");
    EXPECT_EQ(Value(tree, {"Monitor Start Time"}, "Date"), "Sunday, December 13, 2026");
    // Milliseconds are zero-padded to three digits, so 9 shows as .009.
    EXPECT_EQ(Value(tree, {"Monitor Start Time"}, "Time"), "12:05:07.009");
    EXPECT_EQ(Value(tree, {"Monitor End Time"}, "Time"), "12:06:00.000");
    for (const PropertyGroup& g : tree) EXPECT_TRUE(g.expanded);
}

TEST(MonitorInfo, HidAndUnknownPc) {
    document::CaptureInfo info;
    info.identity = {0x046D, 0xC077, 0x03, 0x01, 0x02};
    info.monitorEndTime = Time(2026, 1, 1, 0, 0, 0, 0);  // without a start time
    const PropertyTree tree = BuildMonitorInfo(info);
    EXPECT_EQ(Value(tree, {"USB Device info"}, "ClassCode"), "0x03 (HID)");
    // Codes with no known name show their hex value followed by two blanks.
    EXPECT_EQ(Value(tree, {"USB Device info"}, "SubClassCode"), "0x01  ");
    EXPECT_EQ(Value(tree, {"USB Device info"}, "ProtocolCode"), "0x02  ");
    // With no header flags set, the PC rows are greyed and empty, and the missing HDR_X64 gives
    // "No (32bit)".
    EXPECT_TRUE(FindRow(tree, {"Monitor PC info"}, "ComputerName")->greyed);
    EXPECT_EQ(Value(tree, {"Monitor PC info"}, "ComputerName"), "");
    EXPECT_TRUE(FindRow(tree, {"Monitor PC info"}, "OS Version")->greyed);
    EXPECT_EQ(Value(tree, {"Monitor PC info"}, "URB 64bitOS?"), "No (32bit)");
    // Both time groups read " --- " and are greyed, the end time too even though a valid date and
    // time were set for it.
    for (const char* group : {"Monitor Start Time", "Monitor End Time"}) {
        for (const char* row : {"Date", "Time"}) {
            EXPECT_EQ(Value(tree, {group}, row), " --- ");
            EXPECT_TRUE(FindRow(tree, {group}, row)->greyed);
        }
    }
}

TEST(MonitorInfo, OutOfRangeFieldsSpoilTheirItemOnly) {
    document::CaptureInfo info = FlashDrive();
    // February 30 spoils only the start date, and hour 25 only the end time; the other half of
    // each group still shows.
    info.monitorStartTime = Time(2026, 2, 30, 10, 0, 0, 0);
    info.monitorEndTime = Time(2026, 3, 1, 25, 0, 0, 0);
    const PropertyTree tree = BuildMonitorInfo(info);
    EXPECT_EQ(Value(tree, {"Monitor Start Time"}, "Date"), " --- ");
    EXPECT_EQ(Value(tree, {"Monitor Start Time"}, "Time"), "10:00:00.000");
    EXPECT_EQ(Value(tree, {"Monitor End Time"}, "Date"), "Sunday, March 1, 2026");
    EXPECT_EQ(Value(tree, {"Monitor End Time"}, "Time"), " --- ");
    // February 29 of 2000, a year divisible by 400, is accepted, and January 1, 1601 still
    // formats, as a Monday.
    EXPECT_EQ(LongDateText(Time(2000, 2, 29, 0, 0, 0, 0)).value_or(""), "Tuesday, February 29, 2000");
    EXPECT_EQ(LongDateText(Time(1601, 1, 1, 0, 0, 0, 0)).value_or(""), "Monday, January 1, 1601");
}

}  // namespace
}  // namespace tenrec::detail_panes
