#pragma once
// The output file of an export: created or truncated, written line by line through a fixed
// buffer, with the system error code of the first failure and the count of lines that reached
// the file kept for the messages. A file that is only of use whole (a pcap file) is written
// beside its target and put in its place when closed without error.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/document/document_sink.h"
#include "app/document/output_guard.h"

namespace tenrec::exporting {

/// What a failure leaves of the file.
enum class OutputMode : std::uint8_t {
    KeepWhatIsWritten,  // the file is the target; what was written before a failure stays
    ReplaceWhole,       // the target is replaced only by a whole file; a failure leaves it as it was
};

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

    /// Creates or truncates `path` for writing (ReplaceWhole: a new file beside it); the
    /// failure when it cannot.
    [[nodiscard]] std::optional<CreateFailure> Create(const std::filesystem::path& path,
                                                      OutputMode mode = OutputMode::KeepWhatIsWritten);
    /// Writes one line, `text` followed by `more` (through the buffer); false (and the error
    /// kept) when the system refuses. Full buffers go to the system on a writer thread of the
    /// file while the next one fills, so a refusal may show one buffer later than the write
    /// it concerned.
    [[nodiscard]] bool Write(std::string_view text, std::string_view more = {});
    /// Flushes and closes (ReplaceWhole: puts the file in its target's place, or removes it
    /// after a failure); false when that fails (the error kept).
    [[nodiscard]] bool Close();
    /// The Win32 error code of the failure that ended writing.
    [[nodiscard]] std::uint32_t ErrorCode() const noexcept { return m_errorCode; }
    /// Lines that reached the file whole; final once the file is closed.
    [[nodiscard]] std::uint32_t LinesWritten() const noexcept { return m_linesWritten.load(); }
    /// Whether the target is replaced only by a whole file.
    [[nodiscard]] bool ReplacesWhole() const noexcept { return m_mode == OutputMode::ReplaceWhole; }

private:
    /// Writes all of `bytes`, whose lines end at `ends`, to the file and counts the lines that
    /// reached it whole; the Win32 error code, 0 on success.
    [[nodiscard]] std::uint32_t WriteOut(std::string_view bytes, const std::vector<std::size_t>& ends);
    /// Hands the filled buffer to the writer (or writes it when there is no writer thread).
    [[nodiscard]] bool HandOver();
    /// Lets the writer finish the buffer it holds and ends its thread.
    void StopWriter();
    void WriterLoop();
    [[nodiscard]] bool TakeWriterError();

    int m_fd = -1;
    OutputMode m_mode = OutputMode::KeepWhatIsWritten;
    std::optional<document::ReplacingFile> m_output;  // ReplaceWhole: the file beside the target
    std::string m_buffer;                             // filled by Write
    std::vector<std::size_t> m_bufferEnds;            // where each line in m_buffer ends
    std::uint32_t m_errorCode = 0;
    std::atomic<std::uint32_t> m_linesWritten{0};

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
    std::uint32_t lines = 0;                       // lines (pcap: packets) that reached the file whole
    std::optional<document::UserMessage> message;  // to be shown (message 120, the Win32 error box)
    bool targetUnchanged = false;  // a failed file that replaces its target whole: the target is as it was
};

/// The result of a failed create: message 120 with the path for a missing folder, else a
/// message with the path and the system's reason (`systemError`).
[[nodiscard]] ExportResult CreateFailedResult(CreateFailure failure, const std::filesystem::path& path,
                                              std::uint32_t systemError = 0);
/// The result of a failed write, for a closed `file`: the Win32 error message box for the file's
/// error code, and the lines that reached the file (none of a file that replaces its target whole).
[[nodiscard]] ExportResult WriteFailedResult(const CsvFile& file);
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
