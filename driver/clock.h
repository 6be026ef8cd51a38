#pragma once
// Time sources of the capture: the performance counter (time stamps) and the system
// time (start and stop times).

#include <cstdint>

#include "protocol/system_time.h"

namespace tenrec::driver {

struct PerformanceCount {
    std::int64_t counter = 0;
    std::int64_t frequency = 0;  // counts per second
};

[[nodiscard]] PerformanceCount QueryPerformanceCount() noexcept;
/// The system time in 100 ns units since 1601-01-01 UTC.
[[nodiscard]] std::int64_t QuerySystemTime() noexcept;
/// A system time converted to local time, broken into SYSTEMTIME fields.
[[nodiscard]] protocol::SystemTime ToLocalSystemTime(std::int64_t systemTime) noexcept;

/// Microseconds from `base` to `now` as a record's TimeStamp: the frequency is divided
/// by 100 first and the difference multiplied by 10000, as the stored files expect.
[[nodiscard]] std::uint64_t MicrosecondsSince(std::int64_t base, std::int64_t now,
                                              std::int64_t frequency) noexcept;

}  // namespace tenrec::driver
