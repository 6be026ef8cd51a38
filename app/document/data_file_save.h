#pragma once
// The writer of capture data files (saves, the end of monitoring and its rescue file, the
// import, the demo) and the save of the open data file through it: the header built from the
// document's state, then the stream in pieces of 256 KiB, so memory stays fixed whatever the
// capture's size. The file is written beside its target and put in its place only when
// complete, so a failed write leaves an existing file as it was.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "app/document/capture_info.h"
#include "app/document/document_sink.h"
#include "app/document/output_guard.h"
#include "app/document/record_mapper.h"
#include "platform/win32/files.h"

namespace tenrec::document {

/// Size of the pieces the stream is written in.
inline constexpr std::size_t kSavePieceSize = 0x40000;

/// The step of writing a capture data file that failed, for a writer's report.
enum class WriteStep : std::uint8_t {
    Create,  // the file could not be created
    Write,   // stream bytes could not be written or obtained
    Header,  // the header written last could not be written
    Close,   // the file could not be put in place or closed
};

/// How a writer reports a failure: the step and the Win32 error code.
using WriteFailureReport = std::function<void(WriteStep step, std::uint32_t error)>;

/// Writes one capture data file: creates it, writes the header and the stream, and reports
/// each failure once. Every capture data file is written through it, whatever the source of
/// its stream. The bytes go to a file beside the target that Close puts in the target's place;
/// until then, and after a failure, the target is as it was.
///
/// The header goes first when the stream length is known (WriteHeader), or last when the
/// stream is produced piece by piece (ReserveHeader, then CloseWithHeader). Stream bytes are
/// written as given (Write) or gathered in a buffer of kSavePieceSize first (Append), so that
/// small records cost one system call per piece; memory stays fixed whatever the size.
///
/// A file that is to keep whatever reaches it (a rescue) is written in place instead: opened
/// as it is (OpenExisting) or taken over from a writer that failed (Adopt), added to after its
/// stream, cut back after a write that failed part-way (CutStream), and never removed.
class CaptureFileWriter {
public:
    /// What a failed writer still holds: its open file (readable) and where it lies.
    struct Unfinished {
        win32::FileHandle file;      // invalid when the file was never created
        std::filesystem::path path;  // the file written beside the target, while it is there
        bool inPlace = false;        // written into the target itself (a device): nothing to read back
        bool headerWritten = false;
        std::uint64_t streamWritten = 0;  // whole stream bytes after the header
    };

    /// A writer that reports failures as the save does: message boxes through `sink`.
    CaptureFileWriter(const std::filesystem::path& path, DocumentSink& sink);
    /// A writer that reports failures through `report`.
    CaptureFileWriter(const std::filesystem::path& path, WriteFailureReport report);
    /// An unfinished file (never closed, or failed and not taken) is removed, unless it was
    /// written in place.
    ~CaptureFileWriter();
    CaptureFileWriter(const CaptureFileWriter&) = delete;
    CaptureFileWriter& operator=(const CaptureFileWriter&) = delete;

    /// Creates the file to write. Through a sink, a missing folder shows message 120 with the
    /// path; any other failure the Win32 error box and message 117.
    [[nodiscard]] bool Create();
    /// Opens the existing file at the path itself, read-write and not shared, to write into it
    /// from its start: a header for an empty file, or CutStream to add to one that has a stream.
    /// Close only closes it, and an unfinished file stays where it is.
    [[nodiscard]] bool OpenExisting();
    /// Goes on in place, as after OpenExisting, with the file `unfinished` holds (which keeps
    /// no file), now at the path; its header and whole stream bytes count as written.
    void Adopt(Unfinished& unfinished);
    /// Keeps the header and the first `streamLength` stream bytes and drops what follows,
    /// buffered bytes too; later writes go after them.
    [[nodiscard]] bool CutStream(std::uint64_t streamLength);
    /// Writes the header built from `info` for a stream of `streamLength` bytes (limited to 32 bits).
    [[nodiscard]] bool WriteHeader(CaptureInfo& info, std::uint64_t streamLength);
    /// Writes the header's room, to be filled by CloseWithHeader once the stream is complete.
    [[nodiscard]] bool ReserveHeader();
    /// Writes stream bytes. Through a sink, a failure shows the Win32 error box and
    /// " File SAVE ERROR!!".
    [[nodiscard]] bool Write(std::span<const std::uint8_t> bytes);
    /// Appends stream bytes through the buffer.
    [[nodiscard]] bool Append(std::span<const std::uint8_t> bytes);
    /// Reports a failure to obtain stream bytes as a failed write with `error`.
    [[nodiscard]] bool Fail(std::uint32_t error);
    /// Puts the file in the target's place and closes it; a failure is reported as a failed write.
    [[nodiscard]] bool Close();
    /// After ReserveHeader: writes what is buffered and the header built from `info` for the
    /// stream written, then closes as Close does.
    [[nodiscard]] bool CloseWithHeader(CaptureInfo& info);

    /// Whether the header is in the file.
    [[nodiscard]] bool HeaderWritten() const noexcept { return m_headerWritten; }
    /// Stream bytes in the file after the header, counting only writes that succeeded whole.
    [[nodiscard]] std::uint64_t StreamBytesWritten() const noexcept { return m_streamWritten; }
    /// Stream bytes given so far: those in the file and those still in the buffer.
    [[nodiscard]] std::uint64_t StreamLength() const noexcept { return m_streamWritten + m_buffer.size(); }

    /// After a failure: hands over the file written so far instead of removing it, so that what
    /// it holds can be kept elsewhere. The caller removes `path` once done with it.
    [[nodiscard]] Unfinished TakeUnfinished();

private:
    [[nodiscard]] bool Report(WriteStep step, std::uint32_t error);
    [[nodiscard]] bool WriteNow(std::span<const std::uint8_t> bytes, WriteStep step);
    [[nodiscard]] bool Flush();

    std::filesystem::path m_path;
    WriteFailureReport m_report;
    std::optional<ReplacingFile> m_output;  // unless written in place
    win32::FileHandle m_file;
    bool m_inPlace = false;  // OpenExisting or Adopt
    std::vector<std::uint8_t> m_buffer;
    bool m_headerWritten = false;
    std::uint64_t m_streamWritten = 0;
};

/// A whole capture data file in memory, as the writer would write it: the header built from
/// `info` for `stream`, then `stream`. For small captures made in memory (the demo).
[[nodiscard]] std::vector<std::uint8_t> CaptureFileImage(CaptureInfo& info,
                                                         std::span<const std::uint8_t> stream);

/// How a save of the open data file reports how far it has come and learns that it is to stop.
struct SaveProgress {
    /// Called on the saving thread after each piece with the stream bytes written and in all.
    std::function<void(std::uint64_t done, std::uint64_t total)> report;
    /// Set by another thread to stop the save; checked before each piece. A stopped save
    /// leaves the target as it was and shows nothing.
    const std::atomic<bool>* cancel = nullptr;
};

/// Writes `path` from the open data file of `mapper`: its header from `info` (whose CSV data
/// limit is normalised on the way), then all its stream bytes. `streamLength` receives the
/// number of stream bytes found before the file is created. True when the file was written
/// completely. An empty stream (message 64205), a file that cannot be created and a failed
/// write give false after their messages; the target is then as it was. Without an open data
/// file: false at once, `streamLength` untouched.
[[nodiscard]] bool WriteFromOpenDataFile(const std::filesystem::path& path, const RecordMapper& mapper,
                                         CaptureInfo& info, DocumentSink& sink, std::uint64_t& streamLength,
                                         const SaveProgress& progress = {});

}  // namespace tenrec::document
