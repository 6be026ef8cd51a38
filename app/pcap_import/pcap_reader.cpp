/*
 * Opens a capture file through the loaded libpcap and hands out its packets one by one, as time,
 * wire length and captured bytes. A plain file is opened with stdio so that it can have a large
 * buffer. A gzip file goes through GzipStream, whose stream libpcap then reads. Failures of
 * loading, opening or reading go into m_error, taking the decompressor's reason when it has one.
 */
#include "app/pcap_import/pcap_reader.h"

#include <cstdio>

#include "app/pcap_import/libpcap_library.h"

namespace tenrec::pcap_import {

namespace {

constexpr std::size_t kReadBufferBytes = 256 * 1024;

}  // namespace

PcapReader::PcapReader(const std::filesystem::path& path) {
    m_pcap = Libpcap();
    if (m_pcap == nullptr) {
        m_error = LibpcapLoadError();
        return;
    }
    // libpcap writes its reason here when an open fails.
    char errorBuffer[PCAP_ERRBUF_SIZE] = {};
    if (!IsGzipFile(path)) {
        // Read through a large buffer: stdio's default one costs a system call every few packets.
        if (std::FILE* file = std::fopen(path.c_str(), "rb"); file != nullptr) {
            m_buffer = std::make_unique<char[]>(kReadBufferBytes);
            (void)std::setvbuf(file, m_buffer.get(), _IOFBF, kReadBufferBytes);
            // Microsecond precision makes ts.tv_usec count microseconds whatever precision the
            // file stores.
            m_handle = m_pcap->fopenOffline(file, PCAP_TSTAMP_PRECISION_MICRO, errorBuffer);
            if (m_handle == nullptr) {
                // libpcap did not take the file, so it is closed here. After a successful open,
                // pcap_close closes it.
                std::fclose(file);
                m_error = errorBuffer;
            }
            return;
        }
        // libpcap's own words for a file that cannot be opened.
        m_handle = m_pcap->openOffline(path.c_str(), PCAP_TSTAMP_PRECISION_MICRO, errorBuffer);
        if (m_handle == nullptr) m_error = errorBuffer;
        return;
    }
    m_gzip = std::make_unique<GzipStream>(path);
    if (m_gzip->Stream() == nullptr) {
        m_error = m_gzip->ErrorText();
        return;
    }
    m_handle = m_pcap->fopenOffline(m_gzip->Stream(), PCAP_TSTAMP_PRECISION_MICRO, errorBuffer);
    if (m_handle == nullptr) {
        m_error = FailureText(errorBuffer);
        return;
    }
    // HandOver is called only once libpcap has accepted the stream.
    m_gzip->HandOver();
}

PcapReader::~PcapReader() {
    // m_pcap is set whenever m_handle is, so this call always has a loaded table.
    if (m_handle != nullptr) m_pcap->close(m_handle);
}

int PcapReader::LinkType() const noexcept { return m_handle != nullptr ? m_pcap->datalink(m_handle) : -1; }

std::uint64_t PcapReader::FilePosition() const noexcept {
    if (m_gzip != nullptr) return m_gzip->CompressedOffset();
    if (m_handle == nullptr) return 0;
    const long position = std::ftell(m_pcap->file(m_handle));
    // A failing ftell returns -1, which reads as 0.
    return position < 0 ? 0 : static_cast<std::uint64_t>(position);
}

std::string PcapReader::FailureText(const char* libpcapText) const {
    if (DecompressionFailed()) return m_gzip->ErrorText();
    return libpcapText;
}

ReadStatus PcapReader::Next(PcapPacket& packet) {
    if (m_handle == nullptr) return ReadStatus::Error;
    pcap_pkthdr* header = nullptr;
    const u_char* bytes = nullptr;
    const int result = m_pcap->nextEx(m_handle, &header, &bytes);
    // pcap_next_ex returns PCAP_ERROR_BREAK at the end of a savefile and 1 for a packet. Any other
    // result, a read error included, becomes Error.
    if (result == PCAP_ERROR_BREAK) return ReadStatus::End;
    if (result != 1) {
        m_error = FailureText(m_pcap->geterr(m_handle));
        return ReadStatus::Error;
    }
    // Times before 1970 do not occur in USB captures; they read as the epoch.
    const std::int64_t seconds = header->ts.tv_sec < 0 ? 0 : header->ts.tv_sec;
    const std::int64_t micros = header->ts.tv_usec < 0 ? 0 : header->ts.tv_usec;
    packet.timeMicroseconds =
        static_cast<std::uint64_t>(seconds) * 1000000u + static_cast<std::uint64_t>(micros);
    packet.originalLength = header->len;
    // The span points into libpcap's buffer and is valid only until the next call.
    packet.bytes = protocol::ByteSpan(bytes, header->caplen);
    return ReadStatus::Packet;
}

}  // namespace tenrec::pcap_import
