#include "platform/win32/buffered_output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "platform/win32/error_codes.h"

namespace tenrec::win32 {
namespace {

// Exports write hundreds of megabytes a record at a time: records gather here and go to the
// system in few large writes.
constexpr std::size_t kWriteBufferSize = std::size_t{1} << 20;

}  // namespace

BufferedOutputFile::~BufferedOutputFile() {
    if (m_fd >= 0) static_cast<void>(Close());
}

std::uint32_t BufferedOutputFile::Create(const std::filesystem::path& path) {
    // Binary: text lines carry their own CR LF, as a text-mode file on Windows writes them.
    m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (m_fd < 0) {
        m_errorCode = Win32ErrorFromPathErrno(errno, path);
        return m_errorCode;
    }
    m_buffer.reserve(kWriteBufferSize);
    m_bufferEnds.reserve(kWriteBufferSize / 64);
    return 0;
}

bool BufferedOutputFile::Write(std::string_view text, std::string_view more) {
    if (m_fd < 0 || m_errorCode != 0) return false;
    const std::size_t size = text.size() + more.size();
    if (m_buffer.size() + size > kWriteBufferSize && !m_buffer.empty() && !HandOver()) return false;
    // A record larger than the buffer grows it for once.
    m_buffer.append(text);
    m_buffer.append(more);
    m_bufferEnds.push_back(m_buffer.size());
    return true;
}

std::uint32_t BufferedOutputFile::WriteOut(std::string_view bytes, const std::vector<std::size_t>& ends) {
    std::size_t done = 0;
    std::uint32_t error = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = Win32ErrorFromErrno(n == 0 ? ENOSPC : errno);
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // A record cut by the failure is not counted: the count says what the file holds whole.
    const auto whole = std::upper_bound(ends.begin(), ends.end(), done) - ends.begin();
    m_recordsWritten.fetch_add(static_cast<std::uint32_t>(whole));
    return error;
}

bool BufferedOutputFile::TakeWriterError() {
    if (const std::uint32_t error = m_writerError.load(); error != 0) m_errorCode = error;
    return m_errorCode == 0;
}

bool BufferedOutputFile::HandOver() {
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

void BufferedOutputFile::WriterLoop() {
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

void BufferedOutputFile::StopWriter() {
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

bool BufferedOutputFile::Close() {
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
    if (m_errorCode == 0 && closed != 0) m_errorCode = Win32ErrorFromErrno(closeErrno);
    return m_errorCode == 0;
}

}  // namespace tenrec::win32
