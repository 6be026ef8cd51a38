#include "app/common/time_text.h"

#include <array>
#include <cstdio>

namespace tenrec::common {
namespace {

constexpr std::uint64_t kMicrosPerSecond = 1000000;

struct Split {
    std::uint32_t seconds;  // truncated to 32 bits, as the texts have always shown it
    std::uint32_t micros;   // 0..999999
};

Split SplitTimeStamp(std::uint64_t timeStamp) noexcept {
    return {static_cast<std::uint32_t>(timeStamp / kMicrosPerSecond),
            static_cast<std::uint32_t>(timeStamp % kMicrosPerSecond)};
}

template <typename... Args>
std::string Printf(const char* format, Args... args) {
    std::array<char, 64> buffer{};
    const int n = std::snprintf(buffer.data(), buffer.size(), format, args...);
    if (n <= 0) return {};
    return std::string(buffer.data(), static_cast<std::size_t>(n) < buffer.size()
                                          ? static_cast<std::size_t>(n)
                                          : buffer.size() - 1);
}

}  // namespace

std::string ElapsedTimeText(std::uint64_t timeStamp) {
    const Split t = SplitTimeStamp(timeStamp);
    return Printf("%u.%03u.%03u  ", t.seconds, t.micros / 1000, t.micros % 1000);
}

std::string ClockTimeText(std::uint64_t timeStamp, const protocol::SystemTime& monitorStart) {
    const Split t = SplitTimeStamp(timeStamp);
    // Unsigned 32-bit throughout; the milliseconds carry into the seconds.
    const std::uint32_t millis = t.micros / 1000 + monitorStart.wMilliseconds;
    std::uint32_t total = t.seconds + std::uint32_t{monitorStart.wHour} * 3600u +
                          std::uint32_t{monitorStart.wMinute} * 60u + monitorStart.wSecond;
    if (millis >= 1000) total += millis / 1000;
    return Printf("%2.2u:%02u:%02u.%03u.%03u  ", (total / 3600) % 24, (total / 60) % 60, total % 60,
                  millis % 1000, t.micros % 1000);
}

std::string UrbPaneTimeText(std::uint64_t timeStamp) {
    const Split t = SplitTimeStamp(timeStamp);
    return Printf("%u.%03u,%03u", t.seconds, t.micros / 1000, t.micros % 1000);
}

}  // namespace tenrec::common
