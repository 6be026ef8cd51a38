#pragma once
// The checks of opening a capture data file that come before its records are touched: the
// file size, the header read, and the message each refusal shows (some refuse silently).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tenrec::document {

/// What the size of a file allows.
enum class FileSizeCheck {
    Empty,     // 0 bytes: refused with a message
    TooShort,  // 1..3919 bytes: refused silently
    Usable,    // the header can be read; the stream is what follows byte 4096
};

[[nodiscard]] FileSizeCheck CheckCaptureFileSize(std::uint64_t fileSize) noexcept;

/// Length of the record stream of a file of `fileSize` bytes: the file size minus the
/// 4096-byte header. A file of 3920..4095 bytes has a complete readable header and no
/// stream, so it opens as an empty capture.
[[nodiscard]] std::uint64_t StreamLengthForFileSize(std::uint64_t fileSize) noexcept;

/// Why opening a capture data file failed.
enum class OpenFailure {
    CannotOpen,        // the file cannot be opened: silent
    Empty,             // " MonitorDataFile (File:%s) is Empty!!!  No Sampling Data"
    TooShort,          // 1..3919 bytes: silent
    HeaderReadFailed,  // reading the first 3920 bytes failed
    HeaderShortRead,   // fewer than 3920 bytes could be read
    HeaderRefused,     // the header failed its checks: silent
    MappingFailed,     // the mapping of the file cannot be created
    ViewFailed,        // the first view cannot be mapped
};

/// The message shown for `failure`, or nullopt when the refusal is silent.
/// `path` fills the empty-file message; `systemErrorText` (common::SystemErrorText) the others.
[[nodiscard]] std::optional<std::string> OpenFailureMessage(OpenFailure failure, std::string_view path,
                                                            std::string_view systemErrorText);

}  // namespace tenrec::document
