#include "app/export/csv_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "app/document/document_messages.h"
#include "app/export/export_messages.h"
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
    if (m_buffer.size() + text.size() > kWriteBufferSize && !m_buffer.empty() && !HandOver()) return false;
    // A text larger than the buffer grows it for once.
    m_buffer.append(text);
    return true;
}

std::uint32_t CsvFile::WriteOut(std::string_view bytes) const {
    while (!bytes.empty()) {
        const ssize_t n = ::write(m_fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return win32::Win32ErrorFromErrno(n == 0 ? ENOSPC : errno);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

bool CsvFile::TakeWriterError() {
    if (const std::uint32_t error = m_writerError.load(); error != 0) m_errorCode = error;
    return m_errorCode == 0;
}

bool CsvFile::HandOver() {
    if (!m_writer.joinable()) {
        try {
            m_writer = std::thread([this] { WriterLoop(); });
        } catch (const std::system_error&) {
            // No thread: the buffer is written here.
            m_errorCode = WriteOut(m_buffer);
            m_buffer.clear();
            return m_errorCode == 0;
        }
    }
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_pendingFull; });
        m_pending.swap(m_buffer);
        m_pendingFull = true;
    }
    m_changed.notify_all();
    m_buffer.clear();
    if (m_buffer.capacity() < kWriteBufferSize) m_buffer.reserve(kWriteBufferSize);
    return TakeWriterError();
}

void CsvFile::WriterLoop() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_pendingFull || m_stop; });
        if (!m_pendingFull) return;
        lock.unlock();
        // After a refusal nothing more goes to the file, as with a writer that stopped.
        if (m_writerError.load() == 0) {
            if (const std::uint32_t error = WriteOut(m_pending); error != 0) m_writerError.store(error);
        }
        m_pending.clear();
        lock.lock();
        m_pendingFull = false;
        m_changed.notify_all();
    }
}

void CsvFile::StopWriter() {
    if (!m_writer.joinable()) return;
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    // The writer finishes the buffer it holds before it sees the stop.
    m_writer.join();
    m_stop = false;
}

bool CsvFile::Close() {
    if (m_fd < 0) return true;
    if (m_errorCode == 0 && !m_buffer.empty()) static_cast<void>(HandOver());
    StopWriter();
    static_cast<void>(TakeWriterError());
    const int closed = ::close(m_fd);
    const int closeErrno = errno;
    m_fd = -1;
    m_buffer = std::string();
    m_pending = std::string();
    if (m_errorCode == 0 && closed == 0) return true;
    if (m_errorCode == 0) m_errorCode = win32::Win32ErrorFromErrno(closeErrno);
    return false;
}

ExportResult CreateFailedResult(CreateFailure failure, const std::filesystem::path& path,
                                std::uint32_t systemError) {
    ExportResult result;
    result.status = ExportResult::Status::CreateFailed;
    switch (failure) {
        case CreateFailure::NotFound:
            result.message = document::FileNotFoundMessage(path.string(), document::MessageIcon::None);
            break;
        case CreateFailure::Other:
            // A file that cannot be created is never passed over in silence: the user would
            // look for an export that was never written.
            result.message = CannotCreateExportMessage(path.string(), systemError);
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

ExportResult CancelledResult(CsvFile& file, std::uint32_t lines) {
    if (!file.Close()) return WriteFailedResult(file, lines);
    return {ExportResult::Status::Cancelled, lines, std::nullopt};
}

}  // namespace tenrec::exporting
