/*
 * Turns a capture header's start time into microseconds since the epoch, then adds each record's
 * offset to give a pcap time stamp whose seconds fit in 32 bits. The export calls
 * StartTimeMicroseconds once and PacketTime once per record.
 */
#include "app/pcap/capture_clock.h"

#include <ctime>
#include <limits>

namespace tenrec::pcap {
namespace {

constexpr std::int64_t kMicrosecondsPerSecond = 1'000'000;

}  // namespace

std::optional<std::int64_t> StartTimeMicroseconds(const protocol::SystemTime& start,
                                                  StartTimeZone zone) noexcept {
    // Rejects values std::tm cannot describe as a date after the epoch; a zeroed header fails on
    // its year.
    if (start.wYear < 1970 || start.wYear > 2105 || start.wMonth < 1 || start.wMonth > 12 || start.wDay < 1 ||
        start.wDay > 31 || start.wHour > 23 || start.wMinute > 59 || start.wSecond > 59 ||
        start.wMilliseconds > 999) {
        return std::nullopt;
    }
    std::tm tm{};
    tm.tm_year = start.wYear - 1900;
    tm.tm_mon = start.wMonth - 1;
    tm.tm_mday = start.wDay;
    tm.tm_hour = start.wHour;
    tm.tm_min = start.wMinute;
    tm.tm_sec = start.wSecond;
    // -1 lets mktime decide whether daylight saving applies to that date in the local zone.
    tm.tm_isdst = -1;
    std::time_t seconds = 0;
    switch (zone) {
        case StartTimeZone::Local:
            seconds = std::mktime(&tm);
            break;
        case StartTimeZone::Utc:
            seconds = timegm(&tm);
            break;
    }
    // mktime returns -1 on failure, and a time before the epoch is refused as well.
    if (seconds == static_cast<std::time_t>(-1) || seconds < 0) return std::nullopt;
    return static_cast<std::int64_t>(seconds) * kMicrosecondsPerSecond +
           std::int64_t{start.wMilliseconds} * 1000;
}

PcapTimeStamp PacketTime(std::int64_t startMicroseconds, std::uint64_t timeStamp) noexcept {
    // kLast is the latest stamp that 32-bit seconds hold, 4294967295.999999 s.
    constexpr std::uint64_t kLast =
        std::uint64_t{std::numeric_limits<std::uint32_t>::max()} * kMicrosecondsPerSecond + 999'999;
    const std::uint64_t start = startMicroseconds > 0 ? static_cast<std::uint64_t>(startMicroseconds) : 0;
    // Comparing against kLast - start avoids overflowing the sum, and later times stick at kLast.
    // E.g. start 5'000'000 and timeStamp 1'500'000 give at 6'500'000, which is {6, 500000}.
    const std::uint64_t at = timeStamp > kLast - start ? kLast : start + timeStamp;
    return {static_cast<std::uint32_t>(at / kMicrosecondsPerSecond),
            static_cast<std::uint32_t>(at % kMicrosecondsPerSecond)};
}

}  // namespace tenrec::pcap
