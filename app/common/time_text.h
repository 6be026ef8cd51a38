#pragma once
// Texts of a record's TimeStamp (microseconds since the monitoring start): the packet
// list's elapsed and clock forms and the URB information pane's form.

#include <cstddef>
#include <cstdint>
#include <string>

#include "protocol/system_time.h"

namespace tenrec::common {

/// Seconds, milliseconds and microseconds: "%u.%03u.%03u  " (two trailing blanks).
/// The seconds are taken as an unsigned 32-bit number.
[[nodiscard]] std::string ElapsedTimeText(std::uint64_t timeStamp);

/// Time of day: the monitoring start time (hour, minute, second, milliseconds) plus the
/// time stamp, "%2.2u:%02u:%02u.%03u.%03u  ", wrapping past midnight.
[[nodiscard]] std::string ClockTimeText(std::uint64_t timeStamp, const protocol::SystemTime& monitorStart);

/// The most characters either text takes.
inline constexpr std::size_t kMaxTimeTextChars = 20;

/// The same texts written at `at`, which has room for kMaxTimeTextChars; each returns the end
/// of its text (for callers that build a line in a character buffer).
[[nodiscard]] char* WriteElapsedTimeText(char* at, std::uint64_t timeStamp) noexcept;
[[nodiscard]] char* WriteClockTimeText(char* at, std::uint64_t timeStamp,
                                       const protocol::SystemTime& monitorStart) noexcept;

/// The same texts appended to `out` without a temporary (the packet list and the CSV export
/// format millions of them).
void AppendElapsedTimeText(std::string& out, std::uint64_t timeStamp);
void AppendClockTimeText(std::string& out, std::uint64_t timeStamp, const protocol::SystemTime& monitorStart);

/// The URB information pane's "%u.%03u,%03u" (seconds, milliseconds, microseconds).
[[nodiscard]] std::string UrbPaneTimeText(std::uint64_t timeStamp);

}  // namespace tenrec::common
