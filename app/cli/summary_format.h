#pragma once
// The two forms in which `info` prints a capture summary: readable "name: value" lines and
// one JSON object. Texts are UTF-8 in both.

#include <optional>
#include <string>
#include <vector>

#include "app/document/capture_file_summary.h"
#include "app/document/endpoint_table.h"
#include "protocol/system_time.h"

namespace tenrec::cli {

/// What the application's analysis of a capture found.
struct AnalysisSummary {
    std::uint32_t listedCount = 0;                         // rows of the list under the header's filter
    std::uint32_t validCount = 0;                          // valid records the analysis numbered
    std::vector<document::EndpointEntry> endpoints;        // every endpoint met, in order (table A)
    std::vector<document::EndpointEntry> listedEndpoints;  // those of listed packets (table B)
};

/// What `info` reports about a capture data file: what reading the file found, then what its
/// analysis lists.
struct CaptureSummary : document::CaptureFileSummary {
    AnalysisSummary analysis;
};

/// "YYYY-MM-DDTHH:MM:SS.mmm" (ISO 8601, local time without offset), or nullopt when the
/// fields do not form a valid date and time (e.g. a header without times).
[[nodiscard]] std::optional<std::string> IsoLocalTime(const protocol::SystemTime& time);

/// One "name: value" line per field.
[[nodiscard]] std::string SummaryText(const std::string& path, const CaptureSummary& summary);

/// One JSON object (with a final newline) holding the keys scripts rely on.
[[nodiscard]] std::string SummaryJson(const CaptureSummary& summary);

}  // namespace tenrec::cli
