#pragma once
// Reading a capture data file for a summary without opening it as the document: the checks of
// opening one (size, header), the header's stored lengths, and, where asked, one scan of the
// stream that counts the valid records and finds a cut last record. The file is read through
// the same file layer as the document's, read-only; the stream a piece at a time where its
// records allow, so memory use does not grow with the file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>

#include "app/document/capture_file_header.h"
#include "app/document/capture_info.h"

namespace tenrec::document {

/// What a summary read finds in a capture data file.
struct CaptureFileSummary {
    std::uint64_t fileSize = 0;
    std::uint64_t streamLength = 0;        // from the file size
    std::uint32_t headerTotalLength = 0;   // as stored; not used
    std::uint32_t headerStreamLength = 0;  // as stored; not used
    CaptureInfo info;                      // a fresh state with the header read into it
    bool streamScanned = false;            // whether the next two come from a scan
    std::uint64_t validRecords = 0;
    std::optional<std::uint32_t> lastRecordCutTo;  // RecordSize bounded by the file end, when cut
};

/// How much of the stream a summary read scans.
enum class StreamScan : std::uint8_t {
    Always,             // every stream
    BeyondTheAnalysis,  // only one the analysis does not read to its end (kMaxListedStreamLength)
};

/// Why a summary read refused a file.
enum class SummaryFailure {
    CannotOpen,        // `reason` says why
    NotAFile,          // a folder, a device or another special file
    CannotSize,        // `reason` says why
    Empty,             // 0 bytes
    TooShort,          // fewer bytes than a header needs
    HeaderReadFailed,  // `systemError` says why
    HeaderShortRead,   // fewer than a header's bytes could be read
    HeaderRefused,     // `headerCheck` says why
    MappingFailed,     // `systemError` says why
};

struct SummaryError {
    SummaryFailure failure = SummaryFailure::CannotOpen;
    std::error_code reason;         // the system's reason for CannotOpen and CannotSize
    std::uint32_t systemError = 0;  // the Win32 error code of a failed read or mapping
    HeaderCheck headerCheck = HeaderCheck::Accepted;
};

/// Reads the summary of `path` into `summary`, scanning its stream as `scan` says; nothing when
/// it could be read, else why not. A stream left unscanned leaves `streamScanned` false and the
/// valid records and the cut for the analysis to give.
[[nodiscard]] std::optional<SummaryError> ReadCaptureFileSummary(const std::filesystem::path& path,
                                                                 CaptureFileSummary& summary,
                                                                 StreamScan scan = StreamScan::Always);

}  // namespace tenrec::document
