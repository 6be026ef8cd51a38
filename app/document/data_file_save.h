#pragma once
// Writing a capture data file from the stream of the open data file: the header built from
// the document's state, then the stream in pieces of 256 KiB, so memory stays fixed
// whatever the capture's size. Failures are reported as message boxes through the sink.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

#include "app/document/capture_info.h"
#include "app/document/document_sink.h"
#include "app/document/record_mapper.h"
#include "platform/win32/files.h"

namespace tenrec::document {

/// Size of the pieces the stream is written in.
inline constexpr std::size_t kSavePieceSize = 0x40000;

/// Writes one capture data file: creates it, writes the header and then the stream, and
/// reports each failure through the sink with the save's messages. Every save goes through
/// it, whatever the source of its stream.
class CaptureFileWriter {
public:
    CaptureFileWriter(const std::filesystem::path& path, DocumentSink& sink) : m_path(path), m_sink(sink) {}

    /// Creates or truncates the file. A missing folder shows message 120 with the path; any
    /// other failure the Win32 error box and message 117.
    [[nodiscard]] bool Create();
    /// Writes the header built from `info` for a stream of `streamLength` bytes (limited to 32 bits).
    [[nodiscard]] bool WriteHeader(CaptureInfo& info, std::uint64_t streamLength);
    /// Writes stream bytes. A failure shows the Win32 error box and " File SAVE ERROR!!".
    [[nodiscard]] bool Write(std::span<const std::uint8_t> bytes);
    /// Reports a failure to obtain stream bytes as a failed write with `error`.
    [[nodiscard]] bool Fail(std::uint32_t error);
    /// Closes the file; a failure is reported as a failed write.
    [[nodiscard]] bool Close();

private:
    std::filesystem::path m_path;
    DocumentSink& m_sink;
    win32::FileHandle m_file;
};

/// Writes `path` from the open data file of `mapper`: its header from `info` (whose CSV data
/// limit is normalised on the way), then all its stream bytes. `streamLength` receives the
/// number of stream bytes found before the file is created. True when the file was written
/// completely. An empty stream (message 64205), a file that cannot be created and a failed
/// write give false after their messages; a file written partly stays on disk. Without an
/// open data file: false at once, `streamLength` untouched.
[[nodiscard]] bool SaveDataFile(const std::filesystem::path& path, const RecordMapper& mapper,
                                CaptureInfo& info, DocumentSink& sink, std::uint64_t& streamLength);

}  // namespace tenrec::document
