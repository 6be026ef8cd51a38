/*
 * Builds classic pcap files byte by byte for the import tests. PcapFile starts its buffer with the
 * global header. Packet appends a record header followed by the packet bytes, Raw appends bytes
 * with no record header, and Write saves the whole buffer. UsbPcapPacket::Build and
 * UsbmonPacket::Build produce packet bodies for their link types, which are then passed to Packet.
 * Every multi-byte field goes through Put in little-endian order, and TempDir gives each test a
 * fresh directory that is deleted when it goes out of scope.
 */
#include "tests/app/pcap_import/pcap_test_file.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "protocol/little_endian.h"

namespace tenrec::pcap_import::test {
namespace {

// Grows out by sizeof(T) and stores value little-endian at the old end, so successive calls lay
// fields out in call order.
template <typename T>
void Put(Bytes& out, T value) {
    const std::size_t at = out.size();
    out.resize(at + sizeof(T));
    protocol::StoreLe<T>(out.data() + at, value);
}

}  // namespace

// An unset or empty TMPDIR falls back to /tmp; mkdtemp rewrites the XXXXXX in place, so pattern
// becomes the created directory's path.
TempDir::TempDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/pcap_import_XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

// The error_code overload keeps a failed removal from throwing out of the destructor.
TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

// The magic 0xA1B2C3D4 stored little-endian marks a little-endian file with microsecond
// timestamps; it is followed by version 2.4, zero time zone and accuracy, then snap length and
// link type.
PcapFile::PcapFile(std::uint32_t linkType, std::uint32_t snapLength) {
    Put<std::uint32_t>(m_bytes, 0xA1B2C3D4);
    Put<std::uint16_t>(m_bytes, 2);
    Put<std::uint16_t>(m_bytes, 4);
    Put<std::uint32_t>(m_bytes, 0);
    Put<std::uint32_t>(m_bytes, 0);
    Put<std::uint32_t>(m_bytes, snapLength);
    Put<std::uint32_t>(m_bytes, linkType);
}

// 1600000000000100 µs splits into 1600000000 s and 100 µs. Without originalLength, the original
// length equals the captured size; returning *this lets calls chain.
PcapFile& PcapFile::Packet(const Bytes& bytes, std::uint64_t timeMicroseconds,
                           std::optional<std::uint32_t> originalLength) {
    Put<std::uint32_t>(m_bytes, static_cast<std::uint32_t>(timeMicroseconds / 1000000));
    Put<std::uint32_t>(m_bytes, static_cast<std::uint32_t>(timeMicroseconds % 1000000));
    Put<std::uint32_t>(m_bytes, static_cast<std::uint32_t>(bytes.size()));
    Put<std::uint32_t>(m_bytes, originalLength.value_or(static_cast<std::uint32_t>(bytes.size())));
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return *this;
}

// The bytes are appended exactly as given, with no record header in front of them.
PcapFile& PcapFile::Raw(const Bytes& bytes) {
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return *this;
}

// A failed open or write shows up as a failed stream and becomes an exception.
void PcapFile::Write(const std::filesystem::path& path) const {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(m_bytes.data()), static_cast<std::streamsize>(m_bytes.size()));
    if (!file) throw std::runtime_error("cannot write " + path.string());
}

// The header is 27 fixed bytes, plus 1 when stage is set, plus for transfer 0 another 12 bytes and
// 12 per iso packet. For example, two iso packets give 27 + 12 + 24 = 63.
Bytes UsbPcapPacket::Build() const {
    std::size_t headerLen = 27;
    if (stage) headerLen += 1;
    if (transfer == 0) headerLen += 12 + 12 * isoPackets.size();
    const std::size_t setupBytes = setup ? 8 : 0;
    Bytes out;
    Put<std::uint16_t>(out, static_cast<std::uint16_t>(headerLen));
    Put<std::uint64_t>(out, irpId);
    Put<std::uint32_t>(out, status);
    Put<std::uint16_t>(out, function);
    Put<std::uint8_t>(out, completion ? 1 : 0);
    Put<std::uint16_t>(out, bus);
    Put<std::uint16_t>(out, device);
    Put<std::uint8_t>(out, endpoint);
    Put<std::uint8_t>(out, transfer);
    // By default the data length covers the setup bytes plus data, so a setup and 4 data bytes
    // give 12; an explicit dataLength overrides this even when it disagrees.
    Put<std::uint32_t>(out, dataLength.value_or(static_cast<std::uint32_t>(setupBytes + data.size())));
    if (stage) Put<std::uint8_t>(out, *stage);
    if (transfer == 0) {
        Put<std::uint32_t>(out, startFrame);
        Put<std::uint32_t>(out, static_cast<std::uint32_t>(isoPackets.size()));
        Put<std::uint32_t>(out, errorCount);
        for (const auto& p : isoPackets) {
            Put<std::uint32_t>(out, p.offset);
            Put<std::uint32_t>(out, p.length);
            Put<std::uint32_t>(out, p.status);
        }
    }
    // The setup bytes go after the header and before the data.
    if (setup) out.insert(out.end(), setup->begin(), setup->end());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// Fields before the 8-byte slot take 40 bytes, so the base header is 48 bytes; mmapped adds 16
// bytes plus 16 per iso descriptor.
Bytes UsbmonPacket::Build(bool mmapped) const {
    Bytes out;
    Put<std::uint64_t>(out, id);
    Put<std::uint8_t>(out, static_cast<std::uint8_t>(type));
    Put<std::uint8_t>(out, transfer);
    Put<std::uint8_t>(out, endpoint);
    Put<std::uint8_t>(out, device);
    Put<std::uint16_t>(out, bus);
    // The setup flag is 0 when a setup is present and '-' otherwise; the data flag is '<' when
    // data is empty and 0 otherwise.
    Put<std::uint8_t>(out, setup ? 0 : '-');
    Put<std::uint8_t>(out, data.empty() ? '<' : 0);
    Put<std::uint64_t>(out, 0);  // ts_sec: the pcap record header has the time
    Put<std::uint32_t>(out, 0);  // ts_usec
    Put<std::uint32_t>(out, static_cast<std::uint32_t>(status));
    Put<std::uint32_t>(out, length);
    Put<std::uint32_t>(out, static_cast<std::uint32_t>(data.size()));
    // For transfer 0 the 8-byte slot holds the error count and descriptor count; for other
    // transfers it holds the setup, or zeros when there is none.
    if (transfer == 0) {
        Put<std::uint32_t>(out, static_cast<std::uint32_t>(errorCount));
        Put<std::uint32_t>(out, static_cast<std::uint32_t>(isoDescriptors.size()));
    } else {
        const std::array<std::uint8_t, 8> s = setup.value_or(std::array<std::uint8_t, 8>{});
        out.insert(out.end(), s.begin(), s.end());
    }
    // Each descriptor's fourth field is written as zero.
    if (mmapped) {
        Put<std::uint32_t>(out, 1);  // interval
        Put<std::uint32_t>(out, static_cast<std::uint32_t>(startFrame));
        Put<std::uint32_t>(out, 0);  // transfer flags
        Put<std::uint32_t>(out, static_cast<std::uint32_t>(isoDescriptors.size()));
        for (const auto& d : isoDescriptors) {
            Put<std::uint32_t>(out, static_cast<std::uint32_t>(d.status));
            Put<std::uint32_t>(out, d.offset);
            Put<std::uint32_t>(out, d.length);
            Put<std::uint32_t>(out, 0);
        }
    }
    // The captured length written above is data.size(), which matches the bytes appended here.
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

}  // namespace tenrec::pcap_import::test
