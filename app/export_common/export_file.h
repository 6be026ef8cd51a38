#pragma once
// The output file of an export: the platform's buffered output file, written either as the
// target itself or beside it and put in its place only when whole (a pcap file, which is of no
// use cut short).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "app/document/output_guard.h"
#include "platform/win32/buffered_output_file.h"

namespace tenrec::exporting {

/// What a failure leaves of the file.
enum class OutputMode : std::uint8_t {
    KeepWhatIsWritten,  // the file is the target; what was written before a failure stays
    ReplaceWhole,       // the target is replaced only by a whole file; a failure leaves it as it was
};

/// Why the file could not be created.
enum class CreateFailure : std::uint8_t {
    NotFound,  // the file's folder does not exist: message 120
    Other,     // anything else: the system's reason
};

class ExportFile {
public:
    ExportFile() = default;
    /// A file left unclosed is no whole file: ReplaceWhole leaves the target as it was.
    ~ExportFile();
    ExportFile(const ExportFile&) = delete;
    ExportFile& operator=(const ExportFile&) = delete;

    /// Creates or truncates `path` for writing (ReplaceWhole: a new file beside it); the
    /// failure when it cannot.
    [[nodiscard]] std::optional<CreateFailure> Create(const std::filesystem::path& path,
                                                      OutputMode mode = OutputMode::KeepWhatIsWritten);
    /// Writes one line or packet, `text` followed by `more`; false (and the error kept) when
    /// the system refuses, which may show one buffer later than the write it concerned.
    [[nodiscard]] bool Write(std::string_view text, std::string_view more = {}) {
        return m_file.Write(text, more);
    }
    /// Flushes and closes (ReplaceWhole: puts the file in its target's place, or removes it
    /// after a failure); false when that fails (the error kept). A file that is not open
    /// closes at once.
    [[nodiscard]] bool Close();
    /// The Win32 error code of the failure that ended writing.
    [[nodiscard]] std::uint32_t ErrorCode() const noexcept {
        return m_errorCode != 0 ? m_errorCode : m_file.ErrorCode();
    }
    /// Lines (packets) that reached the file whole; final once the file is closed.
    [[nodiscard]] std::uint32_t LinesWritten() const noexcept { return m_file.RecordsWritten(); }
    /// Whether the target is replaced only by a whole file.
    [[nodiscard]] bool ReplacesWhole() const noexcept { return m_mode == OutputMode::ReplaceWhole; }

private:
    win32::BufferedOutputFile m_file;
    OutputMode m_mode = OutputMode::KeepWhatIsWritten;
    std::optional<document::ReplacingFile> m_output;  // ReplaceWhole: the file beside the target
    std::uint32_t m_errorCode = 0;                    // of preparing or replacing the target
};

}  // namespace tenrec::exporting
