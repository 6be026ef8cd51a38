#pragma once
// Texts of a record's TimeStamp (microseconds since the monitoring start): the packet
// list's elapsed and clock forms and the URB information pane's form.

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

/// The same texts appended to `out` without a temporary (the packet list and the CSV export
/// format millions of them).
void AppendElapsedTimeText(std::string& out, std::uint64_t timeStamp);
void AppendClockTimeText(std::string& out, std::uint64_t timeStamp, const protocol::SystemTime& monitorStart);

/// The URB information pane's "%u.%03u,%03u" (seconds, milliseconds, microseconds).
[[nodiscard]] std::string UrbPaneTimeText(std::uint64_t timeStamp);

}  // namespace tenrec::common
