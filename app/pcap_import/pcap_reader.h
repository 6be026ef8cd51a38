#pragma once
// Packets of a pcap or pcapng file, read through libpcap one at a time: the bytes of one
// packet stay valid until the next is read, so memory does not grow with the file. A file
// compressed with gzip (known by its first bytes, not its name) is decompressed as it is read.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "app/pcap_import/gzip_stream.h"
#include "protocol/byte_reader.h"

struct pcap;  // libpcap's handle; its header stays out of ours

namespace tenrec::pcap_import {

struct LibpcapFunctions;

/// One packet as libpcap hands it over.
struct PcapPacket {
    std::uint64_t timeMicroseconds = 0;  // since 1970-01-01 UTC
    std::uint32_t originalLength = 0;    // length on the wire
    protocol::ByteSpan bytes;            // the captured bytes (possibly fewer than originalLength)
};

/// What reading the next packet gave.
enum class ReadStatus : std::uint8_t {
    Packet,
    End,
    Error,  // the file ends inside a packet or is damaged; ErrorText() says how
};

class PcapReader {
public:
    /// Opens `path`; on failure IsOpen() is false and ErrorText() says why.
    explicit PcapReader(const std::filesystem::path& path);
    ~PcapReader();
    PcapReader(const PcapReader&) = delete;
    PcapReader& operator=(const PcapReader&) = delete;

    [[nodiscard]] bool IsOpen() const noexcept { return m_handle != nullptr; }
    /// The link type of the file (of its first interface for pcapng).
    [[nodiscard]] int LinkType() const noexcept;
    [[nodiscard]] const std::string& ErrorText() const noexcept { return m_error; }
    /// Whether the file is gzip-compressed.
    [[nodiscard]] bool Compressed() const noexcept { return m_gzip != nullptr; }
    /// Whether the failure ErrorText() tells of is the decompression's (damaged or cut-short
    /// gzip data) rather than libpcap's.
    [[nodiscard]] bool DecompressionFailed() const noexcept {
        return m_gzip != nullptr && !m_gzip->ErrorText().empty();
    }
    /// How far reading has come in the file as stored (compressed bytes for a compressed file),
    /// for progress against the file's size.
    [[nodiscard]] std::uint64_t FilePosition() const noexcept;

    [[nodiscard]] ReadStatus Next(PcapPacket& packet);

private:
    /// The text of a failure libpcap reported with `libpcapText`: the decompression's own
    /// reason when it failed underneath.
    [[nodiscard]] std::string FailureText(const char* libpcapText) const;

    std::unique_ptr<GzipStream> m_gzip;        // outlives m_handle, which reads through its stream
    std::unique_ptr<char[]> m_buffer;          // the stdio buffer of m_handle's file; outlives it too
    const LibpcapFunctions* m_pcap = nullptr;  // set whenever m_handle is
    ::pcap* m_handle = nullptr;
    std::string m_error;
};

}  // namespace tenrec::pcap_import
