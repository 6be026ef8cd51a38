#include "app/export/csv_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "app/document/document_messages.h"
#include "platform/win32/error_codes.h"

namespace tenrec::exporting {
namespace {

// Exports write hundreds of megabytes a line at a time: lines gather here and go to the
// system in few large writes.
constexpr std::size_t kWriteBufferSize = std::size_t{1} << 20;

}  // namespace

CsvFile::~CsvFile() {
    if (m_fd >= 0) static_cast<void>(Close());
}

std::optional<CreateFailure> CsvFile::Create(const std::filesystem::path& path) {
    // Binary: the lines carry their own CR LF, as a text-mode file on Windows writes them.
    m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (m_fd < 0) {
        m_errorCode = win32::Win32ErrorFromPathErrno(errno, path);
        if (m_errorCode == win32::ERROR_FILE_NOT_FOUND || m_errorCode == win32::ERROR_PATH_NOT_FOUND) {
            return CreateFailure::NotFound;
        }
        return CreateFailure::Other;
    }
    m_buffer.reserve(kWriteBufferSize);
    return std::nullopt;
}

bool CsvFile::Write(std::string_view text) {
    if (m_fd < 0 || m_errorCode != 0) return false;
    if (m_buffer.size() + text.size() > kWriteBufferSize) {
        if (!FlushBuffer()) return false;
        // What would not fit even an empty buffer goes out as it is.
        if (text.size() >= kWriteBufferSize) return WriteOut(text);
    }
    m_buffer.append(text);
    return true;
}

bool CsvFile::WriteOut(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(m_fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            m_errorCode = win32::Win32ErrorFromErrno(n == 0 ? ENOSPC : errno);
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool CsvFile::FlushBuffer() {
    const bool written = WriteOut(m_buffer);
    m_buffer.clear();
    return written;
}

bool CsvFile::Close() {
    if (m_fd < 0) return true;
    const bool flushed = m_errorCode == 0 && FlushBuffer();
    const int closed = ::close(m_fd);
    const int closeErrno = errno;
    m_fd = -1;
    m_buffer = std::string();
    if (flushed && closed == 0) return true;
    if (m_errorCode == 0) m_errorCode = win32::Win32ErrorFromErrno(closeErrno);
    return false;
}

ExportResult CreateFailedResult(CreateFailure failure, const std::filesystem::path& path) {
    ExportResult result;
    result.status = ExportResult::Status::CreateFailed;
    switch (failure) {
        case CreateFailure::NotFound:
            result.message = document::FileNotFoundMessage(path.string(), document::MessageIcon::None);
            break;
        case CreateFailure::Other:
            break;
    }
    return result;
}

ExportResult WriteFailedResult(const CsvFile& file, std::uint32_t lines) {
    ExportResult result;
    result.status = ExportResult::Status::WriteFailed;
    result.lines = lines;
    result.message = document::Win32ErrorCodeMessage(file.ErrorCode());
    return result;
}

}  // namespace tenrec::exporting
