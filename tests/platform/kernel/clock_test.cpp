// Performance counter, system and local time, calendar fields, and the clock hooks.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "platform/kernel/wdm.h"

namespace tenrec::kernel {
namespace {

// Passing a frequency pointer fills in the tick rate. The second call passes null, which shows the
// frequency argument is optional. Two reads in a row must never go backwards.
TEST(ClockTest, PerformanceCounterRunsAt10MHzAndNeverGoesBack) {
    LARGE_INTEGER frequency{};
    const LARGE_INTEGER first = KeQueryPerformanceCounter(&frequency);
    const LARGE_INTEGER second = KeQueryPerformanceCounter(nullptr);
    EXPECT_EQ(frequency.QuadPart, 10'000'000);
    EXPECT_GE(second.QuadPart, first.QuadPart);
}

TEST(ClockTest, SystemTimeCountsFrom1601) {
    LARGE_INTEGER now{};
    KeQuerySystemTime(&now);
    // System time counts 100 ns ticks from 1601. Dividing by 10'000'000 gives seconds, and
    // subtracting 11'644'473'600 (the seconds from 1601 to 1970) gives Unix time, which must match
    // time() to within two seconds.
    const auto unixSeconds = static_cast<LONGLONG>(std::time(nullptr));
    EXPECT_NEAR(static_cast<double>(now.QuadPart / 10'000'000 - 11'644'473'600),
                static_cast<double>(unixSeconds), 2.0);
}

TEST(ClockTest, TimeFieldsOfKnownMoments) {
    struct Case {
        LONGLONG time;
        TIME_FIELDS fields;
    };
    // Each row is a tick count and its fields in TIME_FIELDS order (Year, Month, Day, Hour,
    // Minute, Second, Milliseconds, Weekday), so Monday is 1 and Thursday 4. In the leap-day row
    // the extra 12'345'678 ticks are 1.2345678 s, which gives Second 1 and Milliseconds 234, with
    // 5'678 ticks left below a millisecond.
    const Case cases[] = {
        {0, {1601, 1, 1, 0, 0, 0, 0, 1}},                                        // a Monday
        {116'444'736'000'000'000, {1970, 1, 1, 0, 0, 0, 0, 4}},                  // a Thursday
        {125'962'560'000'000'000 + 12'345'678, {2000, 2, 29, 0, 0, 1, 234, 2}},  // leap day, a Tuesday
        {133'801'631'999'990'000, {2024, 12, 31, 23, 59, 59, 999, 2}},
    };
    for (const Case& c : cases) {
        LARGE_INTEGER time{};
        time.QuadPart = c.time;
        TIME_FIELDS fields{};
        RtlTimeToTimeFields(&time, &fields);
        EXPECT_EQ(fields.Year, c.fields.Year) << c.time;
        EXPECT_EQ(fields.Month, c.fields.Month) << c.time;
        EXPECT_EQ(fields.Day, c.fields.Day) << c.time;
        EXPECT_EQ(fields.Hour, c.fields.Hour) << c.time;
        EXPECT_EQ(fields.Minute, c.fields.Minute) << c.time;
        EXPECT_EQ(fields.Second, c.fields.Second) << c.time;
        EXPECT_EQ(fields.Milliseconds, c.fields.Milliseconds) << c.time;
        EXPECT_EQ(fields.Weekday, c.fields.Weekday) << c.time;

        LARGE_INTEGER back{};
        ASSERT_TRUE(RtlTimeFieldsToTime(&fields, &back));
        // Converting back drops the ticks below a millisecond. In the leap-day row c.time % 10'000
        // is 5'678, so the expected value is the base plus 12'340'000. The last row ends in
        // 990'000 and comes back exact.
        EXPECT_EQ(back.QuadPart, c.time - c.time % 10'000) << "round trip to the millisecond";
    }
    // A day past the end of the month must make the conversion report failure.
    TIME_FIELDS february30{2023, 2, 30, 0, 0, 0, 0, 0};
    LARGE_INTEGER ignored{};
    EXPECT_FALSE(RtlTimeFieldsToTime(&february30, &ignored));
}

TEST(ClockTest, LocalTimeAddsTheProcessTimeZoneOffset) {
    // The old value is copied into a string before setenv, because the pointer getenv returned may
    // not stay valid once the variable changes.
    const char* saved = std::getenv("TZ");
    const std::string savedValue = saved != nullptr ? saved : "";
    ::setenv("TZ", "JST-9", 1);
    ::tzset();
    // JST-9 is a POSIX zone nine hours ahead of UTC, and tzset makes the C library read it, so the
    // local conversion sees that offset.
    LARGE_INTEGER system{};
    system.QuadPart = 133'801'631'999'990'000;  // 2024-12-31 23:59:59.999 UTC
    LARGE_INTEGER local{};
    ExSystemTimeToLocalTime(&system, &local);
    TIME_FIELDS fields{};
    RtlTimeToTimeFields(&local, &fields);
    // Adding nine hours to 23:59:59.999 on the last day of 2024 rolls over to 08:59:59.999 on 1
    // January 2025. The year, day and hour change, while the milliseconds stay 999.
    EXPECT_EQ(fields.Year, 2025);
    EXPECT_EQ(fields.Day, 1);
    EXPECT_EQ(fields.Hour, 8);
    EXPECT_EQ(fields.Milliseconds, 999);
    // EXPECT failures do not return early, so the zone is always restored or removed, and tzset
    // runs again so later tests see the original zone.
    if (saved != nullptr) {
        ::setenv("TZ", savedValue.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

TEST(ClockTest, HooksReplaceBothClocksUntilReset) {
    LONGLONG ticks = 1000;
    // The counter hook captures ticks by reference, so each query sees its current value. The
    // system-time hook always returns 42.
    SetClockHooks({[&] { return ticks; }, [] { return LONGLONG{42}; }});
    EXPECT_EQ(KeQueryPerformanceCounter(nullptr).QuadPart, 1000);
    ticks += 10'000'000;
    EXPECT_EQ(KeQueryPerformanceCounter(nullptr).QuadPart, 10'001'000);
    LARGE_INTEGER now{};
    KeQuerySystemTime(&now);
    EXPECT_EQ(now.QuadPart, 42);
    // After the reset the real clock is back, and its reading is far past 42 ticks.
    ResetClockHooks();
    KeQuerySystemTime(&now);
    EXPECT_GT(now.QuadPart, 42);
}

TEST(OsVersionTest, ReportsA64BitWindows10) {
    RTL_OSVERSIONINFOW info{};
    // A zero dwOSVersionInfoSize is rejected, so the caller must set it to the structure's size
    // before the call fills the rest in.
    EXPECT_EQ(RtlGetVersion(&info), STATUS_INVALID_PARAMETER);
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_EQ(RtlGetVersion(&info), STATUS_SUCCESS);
    EXPECT_EQ(info.dwMajorVersion, 10u);
    EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_NT);
    // The service-pack string is empty.
    EXPECT_EQ(info.szCSDVersion[0], u'\0');
}

}  // namespace
}  // namespace tenrec::kernel
