/*
 * Wraps the kernel's performance counter, system time and local-time conversion, and turns counter
 * differences into record time stamps in microseconds.
 */
#include "driver/clock.h"

#include "platform/kernel/clock.h"

namespace tenrec::driver {

using namespace tenrec::kernel;

PerformanceCount QueryPerformanceCount() noexcept {
    LARGE_INTEGER frequency{};
    const LARGE_INTEGER now = KeQueryPerformanceCounter(&frequency);
    return {now.QuadPart, frequency.QuadPart};
}

std::int64_t QuerySystemTime() noexcept {
    LARGE_INTEGER now{};
    KeQuerySystemTime(&now);
    return now.QuadPart;
}

protocol::SystemTime ToLocalSystemTime(std::int64_t systemTime) noexcept {
    LARGE_INTEGER system{};
    system.QuadPart = systemTime;
    LARGE_INTEGER local{};
    ExSystemTimeToLocalTime(&system, &local);
    TIME_FIELDS f{};
    RtlTimeToTimeFields(&local, &f);
    // Each TIME_FIELDS value is narrowed to the 16-bit SYSTEMTIME field of the same meaning.
    protocol::SystemTime t{};
    t.wYear = static_cast<std::uint16_t>(f.Year);
    t.wMonth = static_cast<std::uint16_t>(f.Month);
    t.wDayOfWeek = static_cast<std::uint16_t>(f.Weekday);
    t.wDay = static_cast<std::uint16_t>(f.Day);
    t.wHour = static_cast<std::uint16_t>(f.Hour);
    t.wMinute = static_cast<std::uint16_t>(f.Minute);
    t.wSecond = static_cast<std::uint16_t>(f.Second);
    t.wMilliseconds = static_cast<std::uint16_t>(f.Milliseconds);
    return t;
}

std::uint64_t MicrosecondsSince(std::int64_t base, std::int64_t now, std::int64_t frequency) noexcept {
    // The per-hundredth divisor is truncated. For example, a frequency of 3,579,545 gives 35,795,
    // so stamps run slightly fast on such counters.
    const std::int64_t perHundredth = frequency / 100;
    // A counter slower than 100 Hz cannot give microseconds; report 0 rather than divide by 0.
    if (perHundredth <= 0 || now <= base) return 0;
    // (diff * 10000) / perHundredth without the product overflowing on a long capture.
    const auto diff = static_cast<std::uint64_t>(now - base);
    const auto divisor = static_cast<std::uint64_t>(perHundredth);
    // Quotient and remainder are scaled apart. With a frequency of 10,000,000 the divisor is
    // 100,000. A difference of 150,000 gives 1*10000 + 50,000*10000/100,000 = 15,000 µs, which is
    // 15 ms.
    return diff / divisor * 10000u + diff % divisor * 10000u / divisor;
}

}  // namespace tenrec::driver
