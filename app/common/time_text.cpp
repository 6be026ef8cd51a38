#include "app/common/time_text.h"

#include <array>
#include <charconv>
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

void AppendThreeDigits(std::string& out, std::uint32_t value) {
    out.push_back(static_cast<char>('0' + value / 100 % 10));
    out.push_back(static_cast<char>('0' + value / 10 % 10));
    out.push_back(static_cast<char>('0' + value % 10));
}

void AppendTwoDigits(std::string& out, std::uint32_t value) {
    out.push_back(static_cast<char>('0' + value / 10 % 10));
    out.push_back(static_cast<char>('0' + value % 10));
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

void AppendElapsedTimeText(std::string& out, std::uint64_t timeStamp) {
    // "%u.%03u.%03u  ", formed in place and appended once: the exports make it for every packet.
    const Split t = SplitTimeStamp(timeStamp);
    std::array<char, 24> buffer{};
    char* at = std::to_chars(buffer.data(), buffer.data() + 12, t.seconds).ptr;
    const auto threeDigits = [&at](std::uint32_t value) {
        *at++ = '.';
        *at++ = static_cast<char>('0' + value / 100 % 10);
        *at++ = static_cast<char>('0' + value / 10 % 10);
        *at++ = static_cast<char>('0' + value % 10);
    };
    threeDigits(t.micros / 1000);
    threeDigits(t.micros % 1000);
    *at++ = ' ';
    *at++ = ' ';
    out.append(buffer.data(), at);
}

void AppendClockTimeText(std::string& out, std::uint64_t timeStamp,
                         const protocol::SystemTime& monitorStart) {
    // "%2.2u:%02u:%02u.%03u.%03u  ", unsigned 32-bit throughout; the milliseconds carry
    // into the seconds.
    const Split t = SplitTimeStamp(timeStamp);
    const std::uint32_t millis = t.micros / 1000 + monitorStart.wMilliseconds;
    std::uint32_t total = t.seconds + std::uint32_t{monitorStart.wHour} * 3600u +
                          std::uint32_t{monitorStart.wMinute} * 60u + monitorStart.wSecond;
    if (millis >= 1000) total += millis / 1000;
    AppendTwoDigits(out, total / 3600 % 24);
    out.push_back(':');
    AppendTwoDigits(out, total / 60 % 60);
    out.push_back(':');
    AppendTwoDigits(out, total % 60);
    out.push_back('.');
    AppendThreeDigits(out, millis % 1000);
    out.push_back('.');
    AppendThreeDigits(out, t.micros % 1000);
    out += "  ";
}

std::string ElapsedTimeText(std::uint64_t timeStamp) {
    std::string out;
    AppendElapsedTimeText(out, timeStamp);
    return out;
}

std::string ClockTimeText(std::uint64_t timeStamp, const protocol::SystemTime& monitorStart) {
    std::string out;
    AppendClockTimeText(out, timeStamp, monitorStart);
    return out;
}

std::string UrbPaneTimeText(std::uint64_t timeStamp) {
    const Split t = SplitTimeStamp(timeStamp);
    return Printf("%u.%03u,%03u", t.seconds, t.micros / 1000, t.micros % 1000);
}

}  // namespace tenrec::common
