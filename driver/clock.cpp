#include "driver/clock.h"

#include <chrono>
#include <ctime>

namespace tenrec::driver {

PerformanceCount QueryPerformanceCount() noexcept {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return {std::chrono::duration_cast<std::chrono::nanoseconds>(now).count(), 1000000000};
}

std::int64_t QuerySystemTime() noexcept {
    // 11644473600 s from 1601-01-01 to 1970-01-01.
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 100 + 116444736000000000LL;
}

protocol::SystemTime ToLocalSystemTime(std::int64_t systemTime) noexcept {
    const std::int64_t unix100ns = systemTime - 116444736000000000LL;
    const std::time_t seconds = static_cast<std::time_t>(unix100ns / 10000000);
    std::tm tm{};
    localtime_r(&seconds, &tm);
    protocol::SystemTime t{};
    t.wYear = static_cast<std::uint16_t>(tm.tm_year + 1900);
    t.wMonth = static_cast<std::uint16_t>(tm.tm_mon + 1);
    t.wDayOfWeek = static_cast<std::uint16_t>(tm.tm_wday);
    t.wDay = static_cast<std::uint16_t>(tm.tm_mday);
    t.wHour = static_cast<std::uint16_t>(tm.tm_hour);
    t.wMinute = static_cast<std::uint16_t>(tm.tm_min);
    t.wSecond = static_cast<std::uint16_t>(tm.tm_sec);
    t.wMilliseconds = static_cast<std::uint16_t>((unix100ns / 10000) % 1000);
    return t;
}

std::uint64_t MicrosecondsSince(std::int64_t base, std::int64_t now, std::int64_t frequency) noexcept {
    const std::int64_t perHundredth = frequency / 100;
    // A counter slower than 100 Hz cannot give microseconds; report 0 rather than divide by 0.
    if (perHundredth <= 0 || now <= base) return 0;
    // (diff * 10000) / perHundredth without the product overflowing on a long capture.
    const auto diff = static_cast<std::uint64_t>(now - base);
    const auto divisor = static_cast<std::uint64_t>(perHundredth);
    return diff / divisor * 10000u + diff % divisor * 10000u / divisor;
}

}  // namespace tenrec::driver
