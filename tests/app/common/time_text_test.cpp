// Time texts of record time stamps.
#include "app/common/time_text.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace tenrec::common {
namespace {

// Fixes the date so that each case varies only the time of day the capture started.
protocol::SystemTime StartAt(std::uint16_t hour, std::uint16_t minute, std::uint16_t second,
                             std::uint16_t millis) {
    protocol::SystemTime t{};
    t.wYear = 2024;
    t.wMonth = 3;
    t.wDay = 1;
    t.wHour = hour;
    t.wMinute = minute;
    t.wSecond = second;
    t.wMilliseconds = millis;
    return t;
}

TEST(TimeTextTest, ElapsedAndUrbPaneForms) {
    struct Case {
        std::uint64_t timeStamp;
        const char* elapsed;
        const char* pane;
    };
    // Time stamps are microseconds: 3'723'004'005 splits into 3723 s, 004 ms and 005 µs. The
    // elapsed form separates the parts with dots and ends with two spaces. The pane form puts a
    // comma before the microseconds and has no trailing spaces.
    for (const Case& c : {
             Case{0, "0.000.000  ", "0.000,000"},
             Case{999, "0.000.999  ", "0.000,999"},
             Case{3'723'004'005, "3723.004.005  ", "3723.004,005"},
             Case{3'004'005'006, "3004.005.006  ", "3004.005,006"},
             // Seconds beyond 32 bits wrap: 2^32 s + 1 s shows as 1 s.
             Case{(std::uint64_t{1} << 32) * 1'000'000 + 1'000'001, "1.000.001  ", "1.000,001"},
         }) {
        EXPECT_EQ(ElapsedTimeText(c.timeStamp), c.elapsed);
        EXPECT_EQ(UrbPaneTimeText(c.timeStamp), c.pane);
    }
}

TEST(TimeTextTest, ClockForm) {
    struct Case {
        protocol::SystemTime start;
        std::uint64_t timeStamp;
        const char* text;
    };
    // The time stamp is added to the start's time of day, and the result wraps at 24 hours. For
    // example, 09:05:07.000 plus 1'500'250 µs gives 09:05:08.500.250, and 23:00:00 plus 7200 s and
    // 123 µs gives 01:00:00.000.123.
    for (const Case& c : {
             Case{StartAt(0, 0, 0, 0), 0, "00:00:00.000.000  "},
             Case{StartAt(9, 5, 7, 0), 1'500'250, "09:05:08.500.250  "},
             Case{StartAt(23, 59, 59, 900), 200'000, "00:00:00.100.000  "},      // past midnight
             Case{StartAt(12, 0, 0, 999), 1'000, "12:00:01.000.000  "},          // milliseconds carry
             Case{StartAt(10, 30, 0, 0), 86'400'000'000, "10:30:00.000.000  "},  // a whole day later
             Case{StartAt(23, 0, 0, 0), 7'200'000'123, "01:00:00.000.123  "},
         }) {
        EXPECT_EQ(ClockTimeText(c.timeStamp, c.start), c.text);
    }
}

}  // namespace
}  // namespace tenrec::common
