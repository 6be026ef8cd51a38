#pragma once
// Small pcap files for the import tests: a classic little-endian pcap writer, USBPcap and
// usbmon packet builders, and a temporary folder that goes away with the test.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/decode/urb_view.h"

namespace tenrec::pcap_import::test {

using Bytes = std::vector<std::uint8_t>;

/// A fresh folder under TMPDIR, removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    [[nodiscard]] std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

/// A classic pcap file (microsecond time stamps) built packet by packet.
class PcapFile {
public:
    explicit PcapFile(std::uint32_t linkType, std::uint32_t snapLength = 262144);
    /// Appends a packet; `originalLength` defaults to the size of `bytes`.
    PcapFile& Packet(const Bytes& bytes, std::uint64_t timeMicroseconds,
                     std::optional<std::uint32_t> originalLength = std::nullopt);
    /// Appends raw bytes (a damaged tail).
    PcapFile& Raw(const Bytes& bytes);
    void Write(const std::filesystem::path& path) const;

private:
    Bytes m_bytes;
};

/// One USBPcap packet.
struct UsbPcapPacket {
    std::uint64_t irpId = 1;
    std::uint32_t status = 0;
    std::uint16_t function = 0x09;
    bool completion = false;
    std::uint16_t bus = 1;
    std::uint16_t device = 1;
    std::uint8_t endpoint = 0x81;
    std::uint8_t transfer = 3;          // 0 iso, 1 interrupt, 2 control, 3 bulk, 0xFE IRP info
    std::optional<std::uint8_t> stage;  // control packets: 0 setup, 1 data, 2 status, 3 complete
    std::optional<std::array<std::uint8_t, 8>> setup;  // written after the header of a setup stage
    Bytes data;
    std::optional<std::uint32_t> dataLength;  // default: setup (8) + data
    // Isochronous extension.
    std::uint32_t startFrame = 0;
    std::uint32_t errorCount = 0;
    std::vector<decode::IsoPacketDescriptor> isoPackets;

    [[nodiscard]] Bytes Build() const;
};

/// One usbmon packet (48- or 64-byte header).
struct UsbmonPacket {
    std::uint64_t id = 1;
    char type = 'S';
    std::uint8_t transfer = 3;  // 0 iso, 1 interrupt, 2 control, 3 bulk
    std::uint8_t endpoint = 0x81;
    std::uint8_t device = 1;
    std::uint16_t bus = 1;
    std::optional<std::array<std::uint8_t, 8>> setup;
    std::int32_t status = 0;
    std::uint32_t length = 0;  // the URB's length
    Bytes data;
    // Isochronous transfers (64-byte header only): error count, start frame, descriptors
    // {status as negative errno, offset, length}.
    std::int32_t errorCount = 0;
    std::int32_t startFrame = 0;
    struct IsoDescriptor {
        std::int32_t status;
        std::uint32_t offset;
        std::uint32_t length;
    };
    std::vector<IsoDescriptor> isoDescriptors;

    [[nodiscard]] Bytes Build(bool mmapped) const;
};

}  // namespace tenrec::pcap_import::test
