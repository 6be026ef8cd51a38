/*
 * Summarises a capture data file without loading it as the document. It checks status, size and
 * header in the same order as an open, then reads the stored lengths straight from the raw header
 * bytes. Where asked, it counts the valid records of the stream. The stream is first scanned in
 * pieces through seek-and-read; if that scan stops early or a read fails, the counts are reset and
 * the whole file is mapped and scanned at once.
 */
#include "app/document/capture_file_summary.h"

#include <array>
#include <cerrno>
#include <cstddef>
#include <span>

#include "app/document/capture_file_open.h"
#include "app/document/packet_analysis.h"
#include "app/document/record_scan.h"
#include "platform/win32/error_codes.h"
#include "platform/win32/file_mapping.h"
#include "platform/win32/files.h"
#include "protocol/little_endian.h"

namespace tenrec::document {
namespace {

SummaryError Refused(SummaryFailure failure) { return {failure, {}, 0, HeaderCheck::Accepted}; }

// The file layer runs over POSIX descriptors: errno still holds the C library's reason, the
// text the tools have always printed.
SummaryError RefusedWithReason(SummaryFailure failure) {
    // errno is read here, right after the failing call, before anything else can overwrite it.
    return {failure, std::error_code(errno, std::generic_category()), 0, HeaderCheck::Accepted};
}

SummaryError RefusedWithCode(SummaryFailure failure, std::uint32_t error) {
    return {failure, {}, error, HeaderCheck::Accepted};
}

/// Reads from file offset `offset` until `buffer` is full, the file ends or a read fails.
std::size_t ReadAt(const win32::FileHandle& file, std::uint64_t offset, std::span<std::uint8_t> buffer) {
    // A failed seek reads nothing, which the caller sees as a short read.
    if (!win32::SetFilePointerEx(file, static_cast<std::int64_t>(offset), win32::MoveMethod::Begin)) return 0;
    std::size_t done = 0;
    while (done < buffer.size()) {
        std::uint32_t got = 0;
        // A zero-byte read means the file ended, so the loop stops with fewer bytes than asked.
        if (!win32::ReadFile(file, buffer.subspan(done), got) || got == 0) break;
        done += got;
    }
    return done;
}

}  // namespace

std::optional<SummaryError> ReadCaptureFileSummary(const std::filesystem::path& path,
                                                   CaptureFileSummary& summary, StreamScan scan) {
    std::error_code statusError;
    const std::filesystem::file_status status = std::filesystem::status(path, statusError);
    // A status failure is reported as CannotOpen with the filesystem's own error code.
    if (statusError) return SummaryError{SummaryFailure::CannotOpen, statusError, 0, HeaderCheck::Accepted};
    // A special file is refused before it is opened: opening a pipe would wait for a writer.
    if (!std::filesystem::is_regular_file(status)) return Refused(SummaryFailure::NotAFile);

    const win32::FileHandle file =
        win32::CreateFile(path, win32::GENERIC_READ, win32::FILE_SHARE_READ | win32::FILE_SHARE_WRITE,
                          win32::CreationDisposition::OpenExisting);
    if (!file) return RefusedWithReason(SummaryFailure::CannotOpen);
    if (!win32::GetFileSizeEx(file, summary.fileSize)) return RefusedWithReason(SummaryFailure::CannotSize);
    switch (CheckCaptureFileSize(summary.fileSize)) {
        case FileSizeCheck::Empty:
            return Refused(SummaryFailure::Empty);
        case FileSizeCheck::TooShort:
            return Refused(SummaryFailure::TooShort);
        case FileSizeCheck::Usable:
            break;
    }

    std::array<std::uint8_t, kCaptureHeaderReadSize> header{};
    std::size_t got = 0;
    // ReadFile may deliver fewer bytes than asked, so reading repeats until the header is full, a
    // read fails, or the file ends.
    while (got < header.size()) {
        std::uint32_t read = 0;
        if (!win32::ReadFile(file, std::span(header).subspan(got), read)) {
            return RefusedWithCode(SummaryFailure::HeaderReadFailed, win32::GetLastError());
        }
        if (read == 0) break;
        got += read;
    }
    if (got < header.size()) return Refused(SummaryFailure::HeaderShortRead);
    // On refusal `summary.info` is left as it was, since ReadCaptureHeader only fills it for an
    // accepted header.
    if (const HeaderCheck check = ReadCaptureHeader(header, summary.info); check != HeaderCheck::Accepted) {
        return SummaryError{SummaryFailure::HeaderRefused, {}, 0, check};
    }
    // The lengths are loaded little-endian at their struct offsets from the raw bytes, independent
    // of the host's struct layout.
    summary.headerTotalLength =
        protocol::LoadLe<std::uint32_t>(header.data() + offsetof(CaptureFileHeader, TotalLength));
    summary.headerStreamLength =
        protocol::LoadLe<std::uint32_t>(header.data() + offsetof(CaptureFileHeader, StreamLength));

    // The stream length comes from the file size, not from the stored header lengths.
    summary.streamLength = StreamLengthForFileSize(summary.fileSize);
    switch (scan) {
        case StreamScan::Always:
            break;
        case StreamScan::BeyondTheAnalysis:
            // A stream short enough for the analysis to list is left unscanned, with streamScanned
            // still false.
            if (summary.streamLength <= kMaxListedStreamLength) return std::nullopt;
            break;
    }
    summary.streamScanned = true;
    // An empty stream counts as scanned, with zero records and no cut.
    if (summary.streamLength == 0) return std::nullopt;

    ScanOptions options;
    options.maxRecordSize = summary.info.maxRecordSize;
    bool readFailed = false;
    const auto read = [&](std::uint64_t offset, std::span<std::uint8_t> buffer) {
        // Scanner offsets are relative to the stream, so the header size is added to reach the
        // file offset.
        const std::size_t done = ReadAt(file, kCaptureHeaderSize + offset, buffer);
        readFailed = done != buffer.size();
        return done;
    };
    const auto count = [&summary](const ScannedRecord& record) {
        ++summary.validRecords;
        // Each cut record overwrites the previous value, so the last one found is kept.
        if (record.NeedsCut()) summary.lastRecordCutTo = record.cutRecordSize;
        return true;
    };
    if (ScanInPieces(summary.streamLength, read, options, count) && !readFailed) return std::nullopt;

    // Records too large for pieces, or a failed read: the whole file is mapped and scanned.
    summary.validRecords = 0;
    summary.lastRecordCutTo.reset();
    const win32::FileMapping mapping = win32::CreateFileMapping(file, win32::PAGE_READONLY);
    if (!mapping) return RefusedWithCode(SummaryFailure::MappingFailed, win32::GetLastError());
    const win32::MappedView view = win32::MapViewOfFile(mapping, win32::FILE_MAP_READ, 0, 0);
    if (!view) return RefusedWithCode(SummaryFailure::MappingFailed, win32::GetLastError());
    // The view covers the file, and the scanner is given only the bytes after the header.
    RecordScanner scanner(view.Bytes().subspan(kCaptureHeaderSize), options);
    while (const auto record = scanner.Next()) {
        if (record->NeedsCut()) summary.lastRecordCutTo = record->cutRecordSize;
    }
    // The count comes from the scanner itself rather than from the loop.
    summary.validRecords = scanner.RecordCount();
    return std::nullopt;
}

}  // namespace tenrec::document
