#pragma once
// The "Monitor Info" grid: the capture's comment, the monitored device, the capturing PC
// and the monitoring start and end times.
#include <optional>
#include <string>

#include "app/detail_panes/property_tree.h"
#include "app/document/capture_info.h"
#include "protocol/system_time.h"

namespace tenrec::detail_panes {

/// Groups "Comment", "USB Device info", "Monitor PC info", "Monitor Start Time" and "Monitor
/// End Time". The comment row is the only editable row.
[[nodiscard]] PropertyTree BuildMonitorInfo(const document::CaptureInfo& info);

/// Whether a stored time passes the year and month test (a year other than 0 and 0xFFFF, a
/// month 1..12): only such a time is shown at all.
[[nodiscard]] bool IsSetTime(const protocol::SystemTime& time) noexcept;
/// The long date of the stored fields, as "Sunday, December 13, 2026"; nothing when the day
/// does not exist.
[[nodiscard]] std::optional<std::string> LongDateText(const protocol::SystemTime& time);
/// "HH:MM:SS.mmm"; nothing when a field is out of range.
[[nodiscard]] std::optional<std::string> TimeOfDayText(const protocol::SystemTime& time);

/// Texts of the class, subclass and protocol codes: "(Mass Storage)" and the like, or " ".
[[nodiscard]] const char* ClassCodeText(std::uint8_t code) noexcept;
[[nodiscard]] const char* SubClassCodeText(std::uint8_t classCode, std::uint8_t subClass) noexcept;
[[nodiscard]] const char* ProtocolCodeText(std::uint8_t classCode, std::uint8_t subClass,
                                           std::uint8_t protocolCode) noexcept;

}  // namespace tenrec::detail_panes
