#pragma once
// A file written record by record (a text line, a packet) through large buffers: created or
// truncated, with the Win32 error code of the first failure and the count of records that
// reached the file whole. Full buffers go to the system on a thread of the file while the next
// one fills, so producing and writing overlap.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tenrec::win32 {

class BufferedOutputFile {
public:
    BufferedOutputFile() = default;
    /// Closes the file (what the buffers hold is written).
    ~BufferedOutputFile();
    BufferedOutputFile(const BufferedOutputFile&) = delete;
    BufferedOutputFile& operator=(const BufferedOutputFile&) = delete;

    /// Creates or truncates `path` for writing; 0, or the Win32 error code (also kept) when it
    /// cannot (ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND for a missing folder).
    [[nodiscard]] std::uint32_t Create(const std::filesystem::path& path);
    /// Writes one record, `text` followed by `more`; false (and the error kept) when the system
    /// refuses. A refusal may show one buffer later than the write it concerned.
    [[nodiscard]] bool Write(std::string_view text, std::string_view more = {});
    /// Flushes and closes; false when that fails or a write failed before (the error kept).
    /// A file that is not open closes at once.
    [[nodiscard]] bool Close();
    [[nodiscard]] bool IsOpen() const noexcept { return m_fd >= 0; }
    /// The Win32 error code of the failure that ended writing, 0 when none.
    [[nodiscard]] std::uint32_t ErrorCode() const noexcept { return m_errorCode; }
    /// Records that reached the file whole; final once the file is closed.
    [[nodiscard]] std::uint32_t RecordsWritten() const noexcept { return m_recordsWritten.load(); }

private:
    /// Writes all of `bytes`, whose records end at `ends`, and counts the records that reached
    /// the file whole; the Win32 error code, 0 on success.
    [[nodiscard]] std::uint32_t WriteOut(std::string_view bytes, const std::vector<std::size_t>& ends);
    /// Hands the filled buffer to the writer (or writes it when there is no writer thread).
    [[nodiscard]] bool HandOver();
    /// Lets the writer finish the buffer it holds and ends its thread.
    void StopWriter();
    void WriterLoop();
    [[nodiscard]] bool TakeWriterError();

    int m_fd = -1;
    std::string m_buffer;                   // filled by Write
    std::vector<std::size_t> m_bufferEnds;  // where each record in m_buffer ends
    std::uint32_t m_errorCode = 0;
    std::atomic<std::uint32_t> m_recordsWritten{0};

    // The writer thread, started when the first buffer is full. It owns m_pending while
    // m_pendingFull is set.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_pending;
    std::vector<std::size_t> m_pendingEnds;
    bool m_pendingFull = false;
    bool m_stop = false;
    std::atomic<std::uint32_t> m_writerError{0};
    std::thread m_writer;
};

}  // namespace tenrec::win32
