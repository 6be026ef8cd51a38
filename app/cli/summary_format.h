#pragma once
// The two forms in which `info` prints a capture summary: readable "name: value" lines and
// one JSON object. Texts are UTF-8 in both.

#include <optional>
#include <string>

#include "app/cli/capture_file_reader.h"
#include "protocol/system_time.h"

namespace tenrec::cli {

/// "YYYY-MM-DDTHH:MM:SS.mmm" (ISO 8601, local time without offset), or nullopt when the
/// fields do not form a valid date and time (e.g. a header without times).
[[nodiscard]] std::optional<std::string> IsoLocalTime(const protocol::SystemTime& time);

/// One "name: value" line per field.
[[nodiscard]] std::string SummaryText(const std::string& path, const CaptureSummary& summary);

/// One JSON object (with a final newline) holding the keys scripts rely on.
[[nodiscard]] std::string SummaryJson(const CaptureSummary& summary);

}  // namespace tenrec::cli
