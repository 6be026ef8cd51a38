#pragma once
// What every export gives back: how it ended, how much the file holds and the message the
// user is to see; and the hook through which it reports progress and learns of a cancel.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "app/document/document_sink.h"
#include "app/export_common/export_file.h"

namespace tenrec::exporting {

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
[[nodiscard]] ExportResult WriteFailedResult(const ExportFile& file);
/// The result of an export the user stopped after `lines` lines; closes `file`, which keeps
/// them (a failure to close is a write failure).
[[nodiscard]] ExportResult CancelledResult(ExportFile& file, std::uint32_t lines);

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
