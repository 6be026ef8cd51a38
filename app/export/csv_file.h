#pragma once
// The output file of a CSV export: created or truncated, written line by line through a
// fixed buffer, with the system error code of the first failure kept for the message.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "app/document/document_sink.h"

namespace tenrec::exporting {

/// Why the file could not be created.
enum class CreateFailure : std::uint8_t {
    NotFound,  // the file's folder does not exist: message 120
    Other,     // anything else: the export ends without a message
};

class CsvFile {
public:
    CsvFile() = default;
    ~CsvFile();
    CsvFile(const CsvFile&) = delete;
    CsvFile& operator=(const CsvFile&) = delete;

    /// Creates or truncates `path` for writing; the failure when it cannot.
    [[nodiscard]] std::optional<CreateFailure> Create(const std::filesystem::path& path);
    /// Writes `text` (through the buffer); false (and the error kept) when the system refuses.
    /// Full buffers go to the system on a writer thread of the file while the next one
    /// fills, so a refusal may show one buffer later than the write it concerned.
    [[nodiscard]] bool Write(std::string_view text);
    /// Flushes and closes; false when that fails (the error kept).
    [[nodiscard]] bool Close();
    /// The Win32 error code of the failure that ended writing.
    [[nodiscard]] std::uint32_t ErrorCode() const noexcept { return m_errorCode; }

private:
    /// Writes all of `bytes` to the file; the Win32 error code, 0 on success.
    [[nodiscard]] std::uint32_t WriteOut(std::string_view bytes) const;
    /// Hands the filled buffer to the writer (or writes it when there is no writer thread).
    [[nodiscard]] bool HandOver();
    /// Lets the writer finish the buffer it holds and ends its thread.
    void StopWriter();
    void WriterLoop();
    [[nodiscard]] bool TakeWriterError();

    int m_fd = -1;
    std::string m_buffer;  // filled by Write
    std::uint32_t m_errorCode = 0;

    // The writer thread, started when the first buffer is full. It owns m_pending while
    // m_pendingFull is set.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_pending;
    bool m_pendingFull = false;
    bool m_stop = false;
    std::atomic<std::uint32_t> m_writerError{0};
    std::thread m_writer;
};

/// The outcome of an export, with the message the user is to see, if any.
struct ExportResult {
    enum class Status : std::uint8_t {
        Written,        // the whole file was written
        NothingToList,  // the document lists no packet: nothing done
        NotBulkOnly,    // CDB log of a device that is not Bulk-Only: nothing done
        CreateFailed,   // the file could not be created
        WriteFailed,    // writing stopped; what was written stays
        Cancelled,      // the user stopped it; what was written stays
    };
    Status status = Status::Written;
    std::uint32_t lines = 0;                       // lines written
    std::optional<document::UserMessage> message;  // to be shown (message 120, the Win32 error box)
};

/// The result of a failed create: message 120 with the path for a missing folder, else a
/// message with the path and the system's reason (`systemError`).
[[nodiscard]] ExportResult CreateFailedResult(CreateFailure failure, const std::filesystem::path& path,
                                              std::uint32_t systemError = 0);
/// The result of a failed write: the Win32 error message box for the file's error code.
[[nodiscard]] ExportResult WriteFailedResult(const CsvFile& file, std::uint32_t lines);
/// The result of an export the user stopped after `lines` lines; closes `file`, which keeps
/// them (a failure to close is a write failure).
[[nodiscard]] ExportResult CancelledResult(CsvFile& file, std::uint32_t lines);

/// Called now and then during an export with the rows done and the rows in all.
using ExportProgress = void (*)(void* context, std::uint32_t done, std::uint32_t total);

struct ProgressHook {
    ExportProgress callback = nullptr;
    void* context = nullptr;
    /// Set by another thread to stop the export; checked once per row.
    const std::atomic<bool>* cancel = nullptr;
    [[nodiscard]] bool Cancelled() const noexcept {
        return cancel != nullptr && cancel->load(std::memory_order_relaxed);
    }
    /// Reports every 65536 rows and at the end.
    void Report(std::uint32_t done, std::uint32_t total) const {
        if (callback != nullptr && ((done & 0xFFFF) == 0 || done == total)) callback(context, done, total);
    }
};

}  // namespace tenrec::exporting
