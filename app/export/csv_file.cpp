#include "app/export/csv_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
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
    // A file left unclosed is no whole file.
    if (m_output) m_output->Abandon();
    if (m_fd >= 0) static_cast<void>(Close());
}

std::optional<CreateFailure> CsvFile::Create(const std::filesystem::path& path, OutputMode mode) {
    m_mode = mode;
    std::filesystem::path writePath = path;
    int error = 0;
    if (mode == OutputMode::ReplaceWhole) {
        std::error_code prepared;
        m_output = document::ReplacingFile::Begin(path, prepared);
        if (m_output) writePath = m_output->WritePath();
        error = prepared.value();
    }
    // Binary: the lines carry their own CR LF, as a text-mode file on Windows writes them.
    if (error == 0) m_fd = ::open(writePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (m_fd < 0) {
        if (error == 0) error = errno;
        m_output.reset();
        m_errorCode = win32::Win32ErrorFromPathErrno(error, path);
        if (m_errorCode == win32::ERROR_FILE_NOT_FOUND || m_errorCode == win32::ERROR_PATH_NOT_FOUND) {
            return CreateFailure::NotFound;
        }
        return CreateFailure::Other;
    }
    m_buffer.reserve(kWriteBufferSize);
    m_bufferEnds.reserve(kWriteBufferSize / 64);
    return std::nullopt;
}

bool CsvFile::Write(std::string_view text, std::string_view more) {
    if (m_fd < 0 || m_errorCode != 0) return false;
    const std::size_t size = text.size() + more.size();
    if (m_buffer.size() + size > kWriteBufferSize && !m_buffer.empty() && !HandOver()) return false;
    // A text larger than the buffer grows it for once.
    m_buffer.append(text);
    m_buffer.append(more);
    m_bufferEnds.push_back(m_buffer.size());
    return true;
}

std::uint32_t CsvFile::WriteOut(std::string_view bytes, const std::vector<std::size_t>& ends) {
    std::size_t done = 0;
    std::uint32_t error = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = win32::Win32ErrorFromErrno(n == 0 ? ENOSPC : errno);
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // A line cut by the failure is not counted: the count says what the file holds whole.
    const auto whole = std::upper_bound(ends.begin(), ends.end(), done) - ends.begin();
    m_linesWritten.fetch_add(static_cast<std::uint32_t>(whole));
    return error;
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
            m_errorCode = WriteOut(m_buffer, m_bufferEnds);
            m_buffer.clear();
            m_bufferEnds.clear();
            return m_errorCode == 0;
        }
    }
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_pendingFull; });
        m_pending.swap(m_buffer);
        m_pendingEnds.swap(m_bufferEnds);
        m_pendingFull = true;
    }
    m_changed.notify_all();
    m_buffer.clear();
    m_bufferEnds.clear();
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
            if (const std::uint32_t error = WriteOut(m_pending, m_pendingEnds); error != 0) {
                m_writerError.store(error);
            }
        }
        m_pending.clear();
        m_pendingEnds.clear();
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
    m_bufferEnds = {};
    m_pendingEnds = {};
    if (m_errorCode == 0 && closed != 0) m_errorCode = win32::Win32ErrorFromErrno(closeErrno);
    if (m_output) {
        if (m_errorCode == 0) {
            // An export is made again from the capture at will: no waiting for the disk.
            if (const std::error_code error = m_output->Commit(document::ReplaceFlush::Never)) {
                m_errorCode = win32::Win32ErrorFromErrno(error.value());
            }
        }
        m_output->Abandon();
        m_output.reset();
    }
    return m_errorCode == 0;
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

ExportResult WriteFailedResult(const CsvFile& file) {
    ExportResult result;
    result.status = ExportResult::Status::WriteFailed;
    result.targetUnchanged = file.ReplacesWhole();
    result.lines = result.targetUnchanged ? 0 : file.LinesWritten();
    result.message = document::Win32ErrorCodeMessage(file.ErrorCode());
    return result;
}

ExportResult CancelledResult(CsvFile& file, std::uint32_t lines) {
    if (!file.Close()) return WriteFailedResult(file);
    return {ExportResult::Status::Cancelled, lines, std::nullopt};
}

}  // namespace tenrec::exporting
