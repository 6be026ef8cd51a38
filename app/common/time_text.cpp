/*
 * Formats record time stamps, given in microseconds, for the packet list, exports and the URB
 * pane. SplitTimeStamp divides each stamp into whole seconds and the remaining microseconds. The
 * Write functions fill a caller's buffer digit by digit without allocating. The Append functions
 * wrap them through a stack buffer of kMaxTimeTextChars, and the plain-string forms wrap the
 * Append ones.
 */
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

char* WriteThreeDigits(char* at, std::uint32_t value) noexcept {
    at[0] = static_cast<char>('0' + value / 100 % 10);
    at[1] = static_cast<char>('0' + value / 10 % 10);
    at[2] = static_cast<char>('0' + value % 10);
    return at + 3;
}

char* WriteTwoDigits(char* at, std::uint32_t value) noexcept {
    at[0] = static_cast<char>('0' + value / 10 % 10);
    at[1] = static_cast<char>('0' + value % 10);
    return at + 2;
}

template <typename... Args>
std::string Printf(const char* format, Args... args) {
    std::array<char, 64> buffer{};
    const int n = std::snprintf(buffer.data(), buffer.size(), format, args...);
    // A formatting error gives an empty string, and a text longer than the buffer is cut to 63
    // characters.
    if (n <= 0) return {};
    return std::string(buffer.data(), static_cast<std::size_t>(n) < buffer.size()
                                          ? static_cast<std::size_t>(n)
                                          : buffer.size() - 1);
}

}  // namespace

char* WriteElapsedTimeText(char* at, std::uint64_t timeStamp) noexcept {
    // "%u.%03u.%03u  "
    const Split t = SplitTimeStamp(timeStamp);
    // A 32-bit value has at most 10 digits, so the range always fits. With the 10 fixed characters
    // after it, the text is at most 20 long, which is kMaxTimeTextChars. For example, 3723456789
    // microseconds gives "3723.456.789  ".
    at = std::to_chars(at, at + 10, t.seconds).ptr;
    *at++ = '.';
    at = WriteThreeDigits(at, t.micros / 1000);
    *at++ = '.';
    at = WriteThreeDigits(at, t.micros % 1000);
    *at++ = ' ';
    *at++ = ' ';
    return at;
}

char* WriteClockTimeText(char* at, std::uint64_t timeStamp,
                         const protocol::SystemTime& monitorStart) noexcept {
    // "%2.2u:%02u:%02u.%03u.%03u  ", unsigned 32-bit throughout; the milliseconds carry
    // into the seconds.
    const Split t = SplitTimeStamp(timeStamp);
    // Example: a start at 23:59:59.900 plus 250000 microseconds gives millis 1150 and total 86399
    // + 1 = 86400 seconds, so the text is "00:00:00.150.000  ".
    const std::uint32_t millis = t.micros / 1000 + monitorStart.wMilliseconds;
    std::uint32_t total = t.seconds + std::uint32_t{monitorStart.wHour} * 3600u +
                          std::uint32_t{monitorStart.wMinute} * 60u + monitorStart.wSecond;
    if (millis >= 1000) total += millis / 1000;
    // The hour wraps modulo 24, so it never exceeds 23 and two digits always suffice.
    at = WriteTwoDigits(at, total / 3600 % 24);
    *at++ = ':';
    at = WriteTwoDigits(at, total / 60 % 60);
    *at++ = ':';
    at = WriteTwoDigits(at, total % 60);
    *at++ = '.';
    at = WriteThreeDigits(at, millis % 1000);
    *at++ = '.';
    at = WriteThreeDigits(at, t.micros % 1000);
    *at++ = ' ';
    *at++ = ' ';
    return at;
}

void AppendElapsedTimeText(std::string& out, std::uint64_t timeStamp) {
    // Formed in place and appended once: the list makes it for every row it draws.
    std::array<char, kMaxTimeTextChars> buffer{};
    out.append(buffer.data(), WriteElapsedTimeText(buffer.data(), timeStamp));
}

void AppendClockTimeText(std::string& out, std::uint64_t timeStamp,
                         const protocol::SystemTime& monitorStart) {
    std::array<char, kMaxTimeTextChars> buffer{};
    out.append(buffer.data(), WriteClockTimeText(buffer.data(), timeStamp, monitorStart));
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
    // A comma comes before the microseconds: 3723456789 gives "3723.456,789".
    return Printf("%u.%03u,%03u", t.seconds, t.micros / 1000, t.micros % 1000);
}

}  // namespace tenrec::common
