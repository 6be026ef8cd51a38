#pragma once
// Reads a capture data file the way opening one does (size checks, header checks, stream
// scan) with plain POSIX calls: the header is read, the stream is mapped and scanned, so
// memory use does not grow with the file.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/document/capture_info.h"
#include "app/document/endpoint_table.h"

namespace tenrec::cli {

/// What the application's analysis of a capture found.
struct AnalysisSummary {
    std::uint32_t listedCount = 0;                         // rows of the list under the header's filter
    std::uint32_t validCount = 0;                          // valid records the analysis numbered
    std::vector<document::EndpointEntry> endpoints;        // every endpoint met, in order (table A)
    std::vector<document::EndpointEntry> listedEndpoints;  // those of listed packets (table B)
};

/// What `info` reports about a capture data file.
struct CaptureSummary {
    std::uint64_t fileSize = 0;
    std::uint64_t streamLength = 0;        // from the file size
    std::uint32_t headerTotalLength = 0;   // as stored; not used
    std::uint32_t headerStreamLength = 0;  // as stored; not used
    document::CaptureInfo info;            // a fresh state with the header read into it
    std::uint64_t validRecords = 0;
    std::optional<std::uint32_t> lastRecordCutTo;  // RecordSize bounded by the file end, when cut
    AnalysisSummary analysis;
};

/// The summary, or the message that says why the file was refused.
struct CaptureReadResult {
    std::optional<CaptureSummary> summary;
    std::string error;
};

[[nodiscard]] CaptureReadResult ReadCaptureFile(const std::string& path);

}  // namespace tenrec::cli
