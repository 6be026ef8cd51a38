#pragma once
// Reads a capture data file the way opening one does (size checks, header checks, stream
// scan) with plain POSIX calls: the header is read, the stream is mapped and scanned, so
// memory use does not grow with the file.

#include <cstdint>
#include <optional>
#include <string>

#include "app/document/capture_info.h"

namespace tenrec::cli {

/// What `info` reports about a capture data file.
struct CaptureSummary {
    std::uint64_t fileSize = 0;
    std::uint64_t streamLength = 0;        // from the file size
    std::uint32_t headerTotalLength = 0;   // as stored; not used
    std::uint32_t headerStreamLength = 0;  // as stored; not used
    document::CaptureInfo info;            // a fresh state with the header read into it
    std::uint64_t validRecords = 0;
    std::optional<std::uint32_t> lastRecordCutTo;  // RecordSize bounded by the file end, when cut
};

/// The summary, or the message that says why the file was refused.
struct CaptureReadResult {
    std::optional<CaptureSummary> summary;
    std::string error;
};

[[nodiscard]] CaptureReadResult ReadCaptureFile(const std::string& path);

}  // namespace tenrec::cli
