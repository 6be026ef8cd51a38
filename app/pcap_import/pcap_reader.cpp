#include "app/pcap_import/pcap_reader.h"

#include <pcap/pcap.h>

namespace tenrec::pcap_import {

PcapReader::PcapReader(const std::filesystem::path& path) {
    char errorBuffer[PCAP_ERRBUF_SIZE] = {};
    m_handle = pcap_open_offline_with_tstamp_precision(path.c_str(), PCAP_TSTAMP_PRECISION_MICRO, errorBuffer);
    if (m_handle == nullptr) m_error = errorBuffer;
}

PcapReader::~PcapReader() {
    if (m_handle != nullptr) pcap_close(m_handle);
}

int PcapReader::LinkType() const noexcept { return m_handle != nullptr ? pcap_datalink(m_handle) : -1; }

ReadStatus PcapReader::Next(PcapPacket& packet) {
    if (m_handle == nullptr) return ReadStatus::Error;
    pcap_pkthdr* header = nullptr;
    const u_char* bytes = nullptr;
    const int result = pcap_next_ex(m_handle, &header, &bytes);
    if (result == PCAP_ERROR_BREAK) return ReadStatus::End;
    if (result != 1) {
        m_error = pcap_geterr(m_handle);
        return ReadStatus::Error;
    }
    // Times before 1970 do not occur in USB captures; they read as the epoch.
    const std::int64_t seconds = header->ts.tv_sec < 0 ? 0 : header->ts.tv_sec;
    const std::int64_t micros = header->ts.tv_usec < 0 ? 0 : header->ts.tv_usec;
    packet.timeMicroseconds = static_cast<std::uint64_t>(seconds) * 1000000u + static_cast<std::uint64_t>(micros);
    packet.originalLength = header->len;
    packet.bytes = protocol::ByteSpan(bytes, header->caplen);
    return ReadStatus::Packet;
}

}  // namespace tenrec::pcap_import
