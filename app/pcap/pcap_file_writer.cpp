/*
 * Writes the classic pcap framing. Create opens the output in whole-replace mode and stores a
 * 24-byte little-endian file header. WritePacket puts a 16-byte record header before each packet's
 * bytes. m_headerWritten carries a failed header write forward: after it, WritePacket refuses
 * every packet and Close returns false.
 */
#include "app/pcap/pcap_file_writer.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "app/pcap/usbpcap_format.h"
#include "protocol/little_endian.h"

namespace tenrec::pcap {
namespace {

// Views the bytes as chars for ExportFile::Write, without copying.
std::string_view AsChars(std::span<const std::uint8_t> bytes) noexcept {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

std::optional<exporting::CreateFailure> PcapFileWriter::Create(const std::filesystem::path& path,
                                                               std::uint32_t linkType,
                                                               std::uint32_t snapLen) {
    // A pcap file cut short is of no use: the target is replaced only by a whole one.
    if (auto failure = m_file.Create(path, exporting::OutputMode::ReplaceWhole)) return failure;
    // Zero-initialised, so thisZone and sigFigs are written as 0.
    std::array<std::uint8_t, kPcapFileHeaderSize> header{};
    protocol::StoreLe<std::uint32_t>(header.data() + offsetof(PcapFileHeader, magic), kPcapMagicMicroseconds);
    protocol::StoreLe<std::uint16_t>(header.data() + offsetof(PcapFileHeader, versionMajor),
                                     kPcapVersionMajor);
    protocol::StoreLe<std::uint16_t>(header.data() + offsetof(PcapFileHeader, versionMinor),
                                     kPcapVersionMinor);
    protocol::StoreLe<std::uint32_t>(header.data() + offsetof(PcapFileHeader, snapLen), snapLen);
    protocol::StoreLe<std::uint32_t>(header.data() + offsetof(PcapFileHeader, linkType), linkType);
    // A failed header write is not a create failure; it is kept in m_headerWritten and surfaces
    // through WritePacket and Close.
    m_headerWritten = m_file.Write(AsChars(header));
    return std::nullopt;
}

bool PcapFileWriter::WritePacket(PcapTimeStamp time, std::span<const std::uint8_t> bytes,
                                 std::uint32_t originalLength) {
    // Packets after a missing header would make an unreadable file, so each one is refused.
    if (!m_headerWritten) return false;
    std::array<std::uint8_t, kPcapRecordHeaderSize> header{};
    const auto captured = static_cast<std::uint32_t>(bytes.size());
    protocol::StoreLe<std::uint32_t>(header.data() + offsetof(PcapRecordHeader, tsSec), time.seconds);
    // The fraction field holds microseconds, matching the microsecond magic written by Create.
    protocol::StoreLe<std::uint32_t>(header.data() + offsetof(PcapRecordHeader, tsFraction),
                                     time.microseconds);
    protocol::StoreLe<std::uint32_t>(header.data() + offsetof(PcapRecordHeader, capturedLength), captured);
    // The original length never falls below the captured one, e.g. originalLength 0 with 40 bytes
    // states 40.
    protocol::StoreLe<std::uint32_t>(header.data() + offsetof(PcapRecordHeader, originalLength),
                                     std::max(originalLength, captured));
    // The record header and the packet bytes go out in a single Write call.
    return m_file.Write(AsChars(header), AsChars(bytes));
}

}  // namespace tenrec::pcap
