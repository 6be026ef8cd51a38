/*
 * Checks a capture data file the way opening one does, using POSIX calls: open, a regular-file
 * test, the size check, the header read and check, and the stored lengths. The stream length is
 * then derived from the file size, and the records are counted. Counting first reads the stream in
 * pieces with pread through ScanInPieces. If that scan does not succeed, or a read comes back
 * short, the counts are reset and the whole file is mapped privately and scanned with
 * RecordScanner. Fd and Mapping release the descriptor and the mapping on every return path.
 */
#include "app/cli/capture_file_reader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <span>

#include "app/common/error_message_text.h"
#include "app/document/capture_file_header.h"
#include "app/document/capture_file_open.h"
#include "app/document/record_scan.h"
#include "platform/win32/error_codes.h"
#include "protocol/little_endian.h"

namespace tenrec::cli {
namespace {

/// Closes a descriptor on every path.
class Fd {
public:
    // A negative value, as open returns on failure, is never closed.
    explicit Fd(int fd) noexcept : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0) close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    [[nodiscard]] int Get() const noexcept { return m_fd; }

private:
    int m_fd;
};

/// A read-only private mapping of a file, unmapped on every path.
class Mapping {
public:
    // mmap returns MAP_FAILED on failure, which makes Valid false; the sequential hint suits the
    // single forward scan.
    Mapping(int fd, std::size_t length) noexcept
        : m_length(length), m_address(mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0)) {
        if (Valid()) madvise(m_address, m_length, MADV_SEQUENTIAL);
    }
    ~Mapping() {
        if (Valid()) munmap(m_address, m_length);
    }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;

    [[nodiscard]] bool Valid() const noexcept { return m_address != MAP_FAILED; }
    [[nodiscard]] std::span<const std::uint8_t> Bytes() const noexcept {
        return {static_cast<const std::uint8_t*>(m_address), m_length};
    }

private:
    std::size_t m_length;
    void* m_address;
};

CaptureReadResult Failure(std::string message) { return {std::nullopt, std::move(message)}; }

// errno is converted to a Win32 code so the text matches the application's own error messages.
std::string ErrnoText(int error) { return common::SystemErrorText(win32::Win32ErrorFromErrno(error)); }

std::string Message(document::OpenFailure failure, const std::string& path, int error = 0) {
    // An empty string when OpenFailureMessage gives no text for this failure.
    return document::OpenFailureMessage(failure, path, ErrnoText(error)).value_or(std::string{});
}

/// Reads up to `buffer.size()` bytes from the start; the count, or -1 with errno set.
ssize_t ReadFully(int fd, std::span<std::uint8_t> buffer) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        // pread reads at an explicit offset, so the descriptor's position is not used. EINTR is
        // retried, and end of file stops the loop with a short count.
        const ssize_t n = pread(fd, buffer.data() + done, buffer.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

}  // namespace

CaptureReadResult ReadCaptureFile(const std::string& path) {
    Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0) return Failure(path + ": cannot open the file: " + std::strerror(errno));
    struct stat st {};
    if (fstat(fd.Get(), &st) != 0)
        return Failure(path + ": cannot read the file size: " + std::strerror(errno));
    // Directories, devices and pipes are refused before any size logic runs.
    if (!S_ISREG(st.st_mode)) return Failure(path + ": not a regular file");

    CaptureSummary summary;
    summary.fileSize = static_cast<std::uint64_t>(st.st_size);
    switch (document::CheckCaptureFileSize(summary.fileSize)) {
        case document::FileSizeCheck::Empty:
            return Failure(Message(document::OpenFailure::Empty, path));
        case document::FileSizeCheck::TooShort:
            return Failure(path + ": not a capture data file: " + std::to_string(summary.fileSize) +
                           " bytes, fewer than the 3920 a header needs");
        case document::FileSizeCheck::Usable:
            break;
    }

    std::array<std::uint8_t, document::kCaptureHeaderReadSize> header{};
    const ssize_t got = ReadFully(fd.Get(), header);
    if (got < 0) return Failure(Message(document::OpenFailure::HeaderReadFailed, path, errno));
    // A read that ends before the full header size is refused as a short header read.
    if (static_cast<std::size_t>(got) < header.size()) {
        return Failure(Message(document::OpenFailure::HeaderShortRead, path));
    }
    const document::HeaderCheck check = document::ReadCaptureHeader(header, summary.info);
    if (check != document::HeaderCheck::Accepted) {
        return Failure(path +
                       ": not a capture data file: " + std::string(document::DescribeHeaderCheck(check)));
    }
    // Stored lengths are read little-endian from the raw bytes at the struct's field offsets and
    // are only reported.
    summary.headerTotalLength =
        protocol::LoadLe<std::uint32_t>(header.data() + offsetof(document::CaptureFileHeader, TotalLength));
    summary.headerStreamLength =
        protocol::LoadLe<std::uint32_t>(header.data() + offsetof(document::CaptureFileHeader, StreamLength));

    // The stream length comes from the file size, not from the header; 0 means there is no stream,
    // so no records are counted.
    summary.streamLength = document::StreamLengthForFileSize(summary.fileSize);
    if (summary.streamLength == 0) return {summary, {}};

    document::ScanOptions options;
    options.maxRecordSize = summary.info.maxRecordSize;
    // Read a piece at a time where the records allow it: a mapping of the whole file would
    // stay resident.
    bool readFailed = false;
    // Offsets are relative to the stream, so the header size is added. readFailed records whether
    // this read came back short.
    const auto read = [&](std::uint64_t offset, std::span<std::uint8_t> buffer) {
        std::size_t done = 0;
        while (done < buffer.size()) {
            const ssize_t n = pread(fd.Get(), buffer.data() + done, buffer.size() - done,
                                    static_cast<off_t>(document::kCaptureHeaderSize + offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        readFailed = done != buffer.size();
        return done;
    };
    const auto count = [&](const document::ScannedRecord& record) {
        ++summary.validRecords;
        // When the last record must be cut at the file end, the size it is cut to is kept for the
        // report.
        if (record.NeedsCut()) summary.lastRecordCutTo = record.cutRecordSize;
        return true;
    };
    // The piece-wise result stands only when the scan succeeded and the read did not come back
    // short.
    if (document::ScanInPieces(summary.streamLength, read, options, count) && !readFailed) return {summary, {}};
    // Records too large for pieces, or a failed read: the whole file is mapped and scanned.
    summary.validRecords = 0;
    summary.lastRecordCutTo.reset();
    // The whole file is mapped; the stream view below skips the header.
    const Mapping mapping(fd.Get(), static_cast<std::size_t>(summary.fileSize));
    if (!mapping.Valid()) return Failure(Message(document::OpenFailure::MappingFailed, path, errno));
    const auto stream = mapping.Bytes().subspan(document::kCaptureHeaderSize);
    document::RecordScanner scanner(stream, options);
    while (const auto record = scanner.Next()) {
        if (record->NeedsCut()) summary.lastRecordCutTo = record->cutRecordSize;
    }
    // The scanner's own count replaces the callback counting used by the piece-wise scan.
    summary.validRecords = scanner.RecordCount();
    return {summary, {}};
}

}  // namespace tenrec::cli
