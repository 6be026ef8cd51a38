/*
 * Supplies kernel-style clocks and time conversions over std::chrono and the C library, with times
 * in 100 ns ticks counted from 1601-01-01 UTC. Tests may install ClockHooks that replace the
 * performance counter or the system time. Each query reads an atomic flag first, so with no hooks
 * set it never takes the mutex. Date conversions go through a count of days since 1970 using the
 * civil-calendar helpers.
 */
#include "platform/kernel/clock.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>

namespace tenrec::kernel {
namespace {

// 100 ns intervals between 1601-01-01 and 1970-01-01.
constexpr LONGLONG kUnixEpochAsSystemTime = 116'444'736'000'000'000;
constexpr LONGLONG kTicksPerSecond = 10'000'000;
constexpr LONGLONG kTicksPerDay = 86'400 * kTicksPerSecond;

// True when at least one hook is set; stored under g_hooksMutex with release order and read with
// acquire before that mutex is taken.
std::atomic<bool> g_hooked{false};
std::mutex g_hooksMutex;
ClockHooks g_hooks;

// Steady-clock nanoseconds divided by 100, so the count is in 100 ns units from an arbitrary
// start.
LONGLONG RealPerformanceCounter() noexcept {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100;
}

// Unix-epoch nanoseconds become 100 ns ticks, then are shifted to the 1601 epoch.
LONGLONG RealSystemTime() noexcept {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100 + kUnixEpochAsSystemTime;
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back (H. Hinnant's algorithms).
LONGLONG DaysFromCivil(LONGLONG year, LONGLONG month, LONGLONG day) noexcept {
    year -= month <= 2 ? 1 : 0;
    const LONGLONG era = (year >= 0 ? year : year - 399) / 400;
    const LONGLONG yearOfEra = year - era * 400;
    const LONGLONG dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const LONGLONG dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

void CivilFromDays(LONGLONG days, LONGLONG& year, LONGLONG& month, LONGLONG& day) noexcept {
    days += 719468;
    const LONGLONG era = (days >= 0 ? days : days - 146096) / 146097;
    const LONGLONG dayOfEra = days - era * 146097;
    const LONGLONG yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const LONGLONG dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const LONGLONG monthIndex = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

constexpr LONGLONG kDaysFrom1601To1970 = 134774;

}  // namespace

LARGE_INTEGER KeQueryPerformanceCounter(PLARGE_INTEGER performanceFrequency) noexcept {
    if (performanceFrequency != nullptr) {
        performanceFrequency->QuadPart = kPerformanceFrequency;
    }
    LARGE_INTEGER now{};
    // If only systemTime is hooked, this still takes the lock, finds no counter hook and falls
    // through to the real counter.
    if (g_hooked.load(std::memory_order_acquire)) {
        std::lock_guard lock(g_hooksMutex);
        if (g_hooks.performanceCounter) {
            now.QuadPart = g_hooks.performanceCounter();
            return now;
        }
    }
    now.QuadPart = RealPerformanceCounter();
    return now;
}

void KeQuerySystemTime(PLARGE_INTEGER currentTime) noexcept {
    if (g_hooked.load(std::memory_order_acquire)) {
        std::lock_guard lock(g_hooksMutex);
        if (g_hooks.systemTime) {
            currentTime->QuadPart = g_hooks.systemTime();
            return;
        }
    }
    currentTime->QuadPart = RealSystemTime();
}

void ExSystemTimeToLocalTime(PLARGE_INTEGER systemTime, PLARGE_INTEGER localTime) noexcept {
    const LONGLONG unixTicks = systemTime->QuadPart - kUnixEpochAsSystemTime;
    // Floors toward negative infinity so localtime_r gets the second the instant falls in: -1 tick
    // gives 0/10,000,000 - 1 = -1, and -10,000,000 gives -9,999,999/10,000,000 - 1 = -1.
    const LONGLONG wholeSeconds =
        unixTicks >= 0 ? unixTicks / kTicksPerSecond : (unixTicks + 1) / kTicksPerSecond - 1;
    const auto seconds = static_cast<std::time_t>(wholeSeconds);
    std::tm parts{};
    long offsetSeconds = 0;
    // tm_gmtoff is the offset in effect at that instant, daylight saving included; if localtime_r
    // fails the offset stays 0 and local time equals system time.
    if (localtime_r(&seconds, &parts) != nullptr) {
        offsetSeconds = parts.tm_gmtoff;
    }
    localTime->QuadPart = systemTime->QuadPart + static_cast<LONGLONG>(offsetSeconds) * kTicksPerSecond;
}

void RtlTimeToTimeFields(PLARGE_INTEGER time, PTIME_FIELDS timeFields) noexcept {
    // Negative times are clamped to 1601-01-01 00:00:00.000.
    const LONGLONG ticks = time->QuadPart < 0 ? 0 : time->QuadPart;
    const LONGLONG days = ticks / kTicksPerDay;
    LONGLONG rest = ticks % kTicksPerDay;
    LONGLONG year = 0;
    LONGLONG month = 0;
    LONGLONG day = 0;
    // CivilFromDays counts from 1970, so the day count from 1601 is shifted by
    // kDaysFrom1601To1970; day 0 yields 1601-01-01.
    CivilFromDays(days - kDaysFrom1601To1970, year, month, day);
    timeFields->Year = static_cast<CSHORT>(year);
    timeFields->Month = static_cast<CSHORT>(month);
    timeFields->Day = static_cast<CSHORT>(day);
    timeFields->Hour = static_cast<CSHORT>(rest / (3600 * kTicksPerSecond));
    rest %= 3600 * kTicksPerSecond;
    timeFields->Minute = static_cast<CSHORT>(rest / (60 * kTicksPerSecond));
    rest %= 60 * kTicksPerSecond;
    timeFields->Second = static_cast<CSHORT>(rest / kTicksPerSecond);
    // What is left below a second is 100 ns ticks, 10,000 to a millisecond, so sub-millisecond
    // ticks are dropped.
    timeFields->Milliseconds = static_cast<CSHORT>((rest % kTicksPerSecond) / 10'000);
    // 1601-01-01 was a Monday.
    timeFields->Weekday = static_cast<CSHORT>((days + 1) % 7);
}

BOOLEAN RtlTimeFieldsToTime(PTIME_FIELDS timeFields, PLARGE_INTEGER time) noexcept {
    const TIME_FIELDS& f = *timeFields;
    // Day is only checked against 1 here; a day past the month's end is caught by the round trip
    // below.
    if (f.Year < 1601 || f.Month < 1 || f.Month > 12 || f.Day < 1 || f.Hour < 0 || f.Hour > 23 ||
        f.Minute < 0 || f.Minute > 59 || f.Second < 0 || f.Second > 59 || f.Milliseconds < 0 ||
        f.Milliseconds > 999) {
        return FALSE;
    }
    LONGLONG year = 0;
    LONGLONG month = 0;
    LONGLONG day = 0;
    const LONGLONG days = DaysFromCivil(f.Year, f.Month, f.Day);
    // An out-of-range day rolls into the next month, so April 31 comes back as day 1 and is
    // refused.
    CivilFromDays(days, year, month, day);
    if (day != f.Day) {
        return FALSE;  // e.g. February 30
    }
    time->QuadPart = (days + kDaysFrom1601To1970) * kTicksPerDay +
                     ((f.Hour * 60LL + f.Minute) * 60 + f.Second) * kTicksPerSecond +
                     f.Milliseconds * 10'000LL;
    return TRUE;
}

void SetClockHooks(ClockHooks hooks) {
    std::lock_guard lock(g_hooksMutex);
    g_hooks = std::move(hooks);
    // Set only when some hook is non-empty, so ResetClockHooks restores the path that skips the
    // mutex.
    g_hooked.store(static_cast<bool>(g_hooks.performanceCounter) || static_cast<bool>(g_hooks.systemTime),
                   std::memory_order_release);
}

void ResetClockHooks() { SetClockHooks({}); }

}  // namespace tenrec::kernel
