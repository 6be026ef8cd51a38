#pragma once
// Time: the performance counter (10 MHz, monotonic), the system time (100 ns
// units since 1601-01-01 UTC), local time in the process's time zone, and the
// split into calendar fields. Tests and usbsim can substitute both clocks.

#include <functional>

#include "platform/kernel/types.h"

namespace tenrec::kernel {

/// Ticks per second of KeQueryPerformanceCounter.
inline constexpr LONGLONG kPerformanceFrequency = 10'000'000;

/// The counter now; the frequency goes to `performanceFrequency` when it is not nullptr.
[[nodiscard]] LARGE_INTEGER KeQueryPerformanceCounter(PLARGE_INTEGER performanceFrequency) noexcept;
void KeQuerySystemTime(PLARGE_INTEGER currentTime) noexcept;
/// Adds the local time zone's offset in force at that moment (daylight saving included).
void ExSystemTimeToLocalTime(PLARGE_INTEGER systemTime, PLARGE_INTEGER localTime) noexcept;

struct TIME_FIELDS {
    CSHORT Year;   // 1601...
    CSHORT Month;  // 1..12
    CSHORT Day;    // 1..31
    CSHORT Hour;
    CSHORT Minute;
    CSHORT Second;
    CSHORT Milliseconds;
    CSHORT Weekday;  // 0 = Sunday
};
using PTIME_FIELDS = TIME_FIELDS*;

void RtlTimeToTimeFields(PLARGE_INTEGER time, PTIME_FIELDS timeFields) noexcept;
/// The inverse (Weekday ignored); FALSE when a field is out of range.
BOOLEAN RtlTimeFieldsToTime(PTIME_FIELDS timeFields, PLARGE_INTEGER time) noexcept;

/// Substitutes for the real clocks; an empty function keeps the real one. Each
/// hook must be callable from any thread.
struct ClockHooks {
    std::function<LONGLONG()> performanceCounter;
    std::function<LONGLONG()> systemTime;
};
void SetClockHooks(ClockHooks hooks);
void ResetClockHooks();

}  // namespace tenrec::kernel
