#pragma once
// A gzip-compressed capture read as a C stdio stream that decompresses while libpcap reads it,
// so a compressed capture costs zlib's buffers and no room for its decompressed copy.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace tenrec::pcap_import {

/// Whether the file starts with the gzip magic bytes 1f 8b (whatever its name); false when it
/// cannot be read.
[[nodiscard]] bool IsGzipFile(const std::filesystem::path& path);

class GzipStream {
public:
    /// Opens `path` for decompressing reads; on failure Stream() is null and ErrorText() says why.
    explicit GzipStream(const std::filesystem::path& path);
    /// Closes the stream unless it was handed over.
    ~GzipStream();
    GzipStream(const GzipStream&) = delete;
    GzipStream& operator=(const GzipStream&) = delete;

    /// The decompressed bytes, read-only. A read fails (ferror, errno EIO) when the compressed
    /// data is damaged or ends before its end; ErrorText() then says which.
    [[nodiscard]] std::FILE* Stream() const noexcept { return m_file; }
    /// The stream now belongs to whoever fcloses it (libpcap); this object must outlive that
    /// fclose, which the stream's reads and close still reach.
    void HandOver() noexcept { m_file = nullptr; }

    /// Why opening or reading failed; empty while nothing did.
    [[nodiscard]] const std::string& ErrorText() const noexcept;
    /// Bytes of the compressed file consumed so far, for progress.
    [[nodiscard]] std::uint64_t CompressedOffset() const noexcept;

    struct State;  // what the stream's functions reach

private:
    std::unique_ptr<State> m_state;
    std::FILE* m_file = nullptr;
};

}  // namespace tenrec::pcap_import
