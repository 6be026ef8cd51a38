/*
 * Turns a file size into whether the header can be read and how long the record stream is. It also
 * turns an open failure into the message text shown, or nullopt for the refusals that stay silent.
 */
#include "app/document/capture_file_open.h"

#include "app/document/capture_file_header.h"

namespace tenrec::document {

FileSizeCheck CheckCaptureFileSize(std::uint64_t fileSize) noexcept {
    // Zero is tested before the short case so an empty file gets its own message.
    if (fileSize == 0) return FileSizeCheck::Empty;
    if (fileSize < kCaptureHeaderReadSize) return FileSizeCheck::TooShort;
    return FileSizeCheck::Usable;
}

std::uint64_t StreamLengthForFileSize(std::uint64_t fileSize) noexcept {
    // For example, a 4000-byte file gives 0 stream bytes rather than wrapping, and a 10000-byte
    // file gives 5904.
    return fileSize > kCaptureHeaderSize ? fileSize - kCaptureHeaderSize : 0;
}

std::optional<std::string> OpenFailureMessage(OpenFailure failure, std::string_view path,
                                              std::string_view systemErrorText) {
    const std::string error(systemErrorText);
    switch (failure) {
        case OpenFailure::CannotOpen:
        case OpenFailure::TooShort:
        case OpenFailure::HeaderRefused:
            return std::nullopt;
        case OpenFailure::Empty:
            return " MonitorDataFile (File:" + std::string(path) + ") is Empty!!!  No Sampling Data";
        case OpenFailure::HeaderReadFailed:
            return " DataFile Read (HEADER) NG!!  \n " + error;
        case OpenFailure::HeaderShortRead:
            return std::string(" DataFile Size  NG!!  \n ");
        case OpenFailure::MappingFailed:
            return " Data File Mapping (CreateFileMapping) NG! \n " + error;
        case OpenFailure::ViewFailed:
            return " Data File Mapping (MapViewOfFile) NG! \n" + error + "\n\n";
    }
    return std::nullopt;
}

}  // namespace tenrec::document
