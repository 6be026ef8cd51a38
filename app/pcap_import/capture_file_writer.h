#pragma once
// Writes a capture data file whose record stream is produced piece by piece: room for the
// header first, the records through a fixed buffer, and the header built by the document's
// own header builder once the stream length is known. Memory stays fixed whatever the size.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "app/document/capture_info.h"
#include "platform/win32/files.h"

namespace tenrec::pcap_import {

class CaptureFileWriter {
public:
    /// Size of the buffer records are gathered in before they are written.
    static constexpr std::size_t kBufferSize = 0x40000;

    /// Creates (or replaces) `path`; on failure IsOpen() is false and ErrorText() says why.
    explicit CaptureFileWriter(const std::filesystem::path& path);

    [[nodiscard]] bool IsOpen() const noexcept { return m_file.Valid(); }
    [[nodiscard]] const std::string& ErrorText() const noexcept { return m_error; }

    /// Appends one record to the stream. False (with ErrorText()) when a write failed.
    [[nodiscard]] bool Append(std::span<const std::uint8_t> record);

    [[nodiscard]] std::uint64_t StreamLength() const noexcept { return m_streamLength; }

    /// Writes what is buffered and the header built from `info`, and closes the file.
    [[nodiscard]] bool Finish(document::CaptureInfo& info);

    /// Closes and removes the file (after a failure, so no half-written capture stays).
    void Discard();

private:
    [[nodiscard]] bool Flush();
    [[nodiscard]] bool Fail(std::string_view what);

    std::filesystem::path m_path;
    win32::FileHandle m_file;
    std::vector<std::uint8_t> m_buffer;
    std::uint64_t m_streamLength = 0;
    std::string m_error;
    bool m_created = false;  // only a file this writer made is removed by Discard
};

}  // namespace tenrec::pcap_import
