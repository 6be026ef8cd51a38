// Start time plus TimeStamp as pcap time stamps.
#include "app/pcap/capture_clock.h"

#include <gtest/gtest.h>

namespace tenrec::pcap {
namespace {

// SystemTime fields run year, month, day of week, day, hour, minute, second, millisecond.
// 1970-01-01 00:00:01.002 is therefore 1'002'000 µs after the epoch.
TEST(CaptureClockTest, StartTimeIsReadAsADateOrRefused) {
    EXPECT_EQ(StartTimeMicroseconds({1970, 1, 4, 1, 0, 0, 1, 2}, StartTimeZone::Utc), 1'002'000);
    EXPECT_EQ(StartTimeMicroseconds({2024, 2, 4, 29, 23, 59, 59, 999}, StartTimeZone::Utc),
              std::int64_t{1709251199} * 1'000'000 + 999'000);
    // A zero date, month 13, year 0xFFFF and hour 24 are each refused with an empty result.
    for (const protocol::SystemTime bad :
         {protocol::SystemTime{}, protocol::SystemTime{2024, 13, 0, 1, 0, 0, 0, 0},
          protocol::SystemTime{0xFFFF, 1, 0, 1, 0, 0, 0, 0},
          protocol::SystemTime{2024, 1, 0, 1, 24, 0, 0, 0}}) {
        EXPECT_FALSE(StartTimeMicroseconds(bad, StartTimeZone::Utc)) << bad.wYear << "-" << bad.wMonth;
    }
}

TEST(CaptureClockTest, PacketTimeSplitsAndClampsToThirtyTwoBitSeconds) {
    // 1'000'000'500'000 + 700'000 = 1'000'001'200'000 µs, which splits into 1'000'001 s and
    // 200'000 µs.
    const PcapTimeStamp t = PacketTime(1'000'000'500'000, 700'000);
    EXPECT_EQ(t.seconds, 1'000'001u);
    EXPECT_EQ(t.microseconds, 200'000u);
    // A sum past 32-bit seconds clamps to the last representable instant, 0xFFFFFFFF s and 999'999
    // µs.
    const PcapTimeStamp last = PacketTime(1'000'000, ~std::uint64_t{0});
    EXPECT_EQ(last.seconds, 0xFFFFFFFFu);
    EXPECT_EQ(last.microseconds, 999'999u);
}

}  // namespace
}  // namespace tenrec::pcap
