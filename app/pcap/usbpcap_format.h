#pragma once
// The USBPcap packet layout (link type 249) and the classic pcap file framing.
// Every packet is
//   UsbPcapHeader (27) | extension (control: 1 stage byte; isochronous: 12 + 12 per packet) | data
// packed, little-endian. headerLen counts the header and its extension, so a reader finds the
// data at headerLen whatever the extension.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "protocol/byte_reader.h"
#include "protocol/little_endian.h"

namespace tenrec::pcap {

// Link types of a pcap file or pcapng interface.
inline constexpr std::uint32_t kLinkTypeUsbPcap = 249;
inline constexpr std::uint32_t kLinkTypeUsbLinux = 189;         // usbmon, 48-byte header
inline constexpr std::uint32_t kLinkTypeUsbLinuxMmapped = 220;  // usbmon, 64-byte header

// Classic pcap file header (24 bytes) and per-packet record header (16 bytes).
inline constexpr std::uint32_t kPcapMagicMicroseconds = 0xA1B2C3D4;
inline constexpr std::uint32_t kPcapMagicNanoseconds = 0xA1B23C4D;
inline constexpr std::uint16_t kPcapVersionMajor = 2;
inline constexpr std::uint16_t kPcapVersionMinor = 4;
inline constexpr std::uint32_t kPcapDefaultSnapLen = 0x40000;  // 262144
inline constexpr std::size_t kPcapFileHeaderSize = 24;
inline constexpr std::size_t kPcapRecordHeaderSize = 16;

#pragma pack(push, 1)
/// Classic pcap global header as written in the host (little-endian) byte order.
struct PcapFileHeader {
    std::uint32_t magic;
    std::uint16_t versionMajor;
    std::uint16_t versionMinor;
    std::int32_t thisZone;
    std::uint32_t sigFigs;
    std::uint32_t snapLen;
    std::uint32_t linkType;
};

/// Classic pcap per-packet header.
struct PcapRecordHeader {
    std::uint32_t tsSec;
    std::uint32_t tsFraction;  // microseconds or nanoseconds, after the file's magic
    std::uint32_t capturedLength;
    std::uint32_t originalLength;
};

/// The fixed part of every USBPcap packet.
struct UsbPcapHeader {
    std::uint16_t headerLen;  // this header plus its extension
    std::uint64_t irpId;      // the same on a request and its completion
    std::uint32_t status;     // USBD_STATUS
    std::uint16_t function;   // URB_FUNCTION_*
    std::uint8_t info;        // kUsbPcapInfoPdoToFdo on completions
    std::uint16_t bus;
    std::uint16_t device;
    std::uint8_t endpoint;  // bit 7 = IN
    std::uint8_t transfer;  // UsbPcapTransfer
    std::uint32_t dataLength;
};

/// Follows UsbPcapHeader on isochronous packets, then numberOfPackets descriptors.
struct UsbPcapIsoHeader {
    std::uint32_t startFrame;
    std::uint32_t numberOfPackets;
    std::uint32_t errorCount;
};

struct UsbPcapIsoPacket {
    std::uint32_t offset;
    std::uint32_t length;
    std::uint32_t status;
};
#pragma pack(pop)

static_assert(sizeof(PcapFileHeader) == kPcapFileHeaderSize);
static_assert(sizeof(PcapRecordHeader) == kPcapRecordHeaderSize);
static_assert(offsetof(PcapFileHeader, snapLen) == 16);
static_assert(offsetof(PcapFileHeader, linkType) == 20);

static_assert(sizeof(UsbPcapHeader) == 27);
static_assert(offsetof(UsbPcapHeader, headerLen) == 0);
static_assert(offsetof(UsbPcapHeader, irpId) == 2);
static_assert(offsetof(UsbPcapHeader, status) == 10);
static_assert(offsetof(UsbPcapHeader, function) == 14);
static_assert(offsetof(UsbPcapHeader, info) == 16);
static_assert(offsetof(UsbPcapHeader, bus) == 17);
static_assert(offsetof(UsbPcapHeader, device) == 19);
static_assert(offsetof(UsbPcapHeader, endpoint) == 21);
static_assert(offsetof(UsbPcapHeader, transfer) == 22);
static_assert(offsetof(UsbPcapHeader, dataLength) == 23);
static_assert(sizeof(UsbPcapIsoHeader) == 12);
static_assert(sizeof(UsbPcapIsoPacket) == 12);

inline constexpr std::size_t kUsbPcapHeaderSize = sizeof(UsbPcapHeader);
inline constexpr std::size_t kUsbPcapControlHeaderSize = kUsbPcapHeaderSize + 1;
inline constexpr std::size_t kUsbPcapIsoHeaderSize = sizeof(UsbPcapIsoHeader);
inline constexpr std::size_t kUsbPcapIsoPacketSize = sizeof(UsbPcapIsoPacket);
/// headerLen is 16 bits: an isochronous packet carries at most this many descriptors.
inline constexpr std::size_t kUsbPcapMaxIsoPackets =
    (0xFFFF - kUsbPcapHeaderSize - kUsbPcapIsoHeaderSize) / kUsbPcapIsoPacketSize;

/// Bit 0 of `info`: the packet travels from the bus to the driver (a completion).
inline constexpr std::uint8_t kUsbPcapInfoPdoToFdo = 0x01;

/// The `transfer` byte.
enum class UsbPcapTransfer : std::uint8_t {
    Isochronous = 0,
    Interrupt = 1,
    Control = 2,
    Bulk = 3,
    IrpInfo = 0xFE,
    Unknown = 0xFF,
};

/// The byte after the header of a control packet.
enum class UsbPcapControlStage : std::uint8_t {
    Setup = 0,
    Data = 1,
    Status = 2,
    Complete = 3,
};

/// Writes the 27-byte header at the start of `out`; false when `out` is too small.
[[nodiscard]] inline bool EncodeUsbPcapHeader(const UsbPcapHeader& header,
                                              std::span<std::uint8_t> out) noexcept {
    if (out.size() < kUsbPcapHeaderSize) return false;
    std::uint8_t* p = out.data();
    protocol::StoreLe<std::uint16_t>(p + offsetof(UsbPcapHeader, headerLen), header.headerLen);
    protocol::StoreLe<std::uint64_t>(p + offsetof(UsbPcapHeader, irpId), header.irpId);
    protocol::StoreLe<std::uint32_t>(p + offsetof(UsbPcapHeader, status), header.status);
    protocol::StoreLe<std::uint16_t>(p + offsetof(UsbPcapHeader, function), header.function);
    p[offsetof(UsbPcapHeader, info)] = header.info;
    protocol::StoreLe<std::uint16_t>(p + offsetof(UsbPcapHeader, bus), header.bus);
    protocol::StoreLe<std::uint16_t>(p + offsetof(UsbPcapHeader, device), header.device);
    p[offsetof(UsbPcapHeader, endpoint)] = header.endpoint;
    p[offsetof(UsbPcapHeader, transfer)] = header.transfer;
    protocol::StoreLe<std::uint32_t>(p + offsetof(UsbPcapHeader, dataLength), header.dataLength);
    return true;
}

/// The header at the start of `bytes`, or nullopt when fewer than 27 bytes are there or
/// headerLen claims less than the fixed part.
[[nodiscard]] inline std::optional<UsbPcapHeader> DecodeUsbPcapHeader(protocol::ByteSpan bytes) noexcept {
    auto header = protocol::ReadStruct<UsbPcapHeader>(bytes, 0);
    if (!header || header->headerLen < kUsbPcapHeaderSize) return std::nullopt;
    return header;
}

/// Writes the isochronous extension header at `offset`; false when it does not fit.
[[nodiscard]] inline bool EncodeUsbPcapIsoHeader(const UsbPcapIsoHeader& iso, std::span<std::uint8_t> out,
                                                 std::size_t offset) noexcept {
    if (offset > out.size() || out.size() - offset < kUsbPcapIsoHeaderSize) return false;
    std::uint8_t* p = out.data() + offset;
    protocol::StoreLe<std::uint32_t>(p, iso.startFrame);
    protocol::StoreLe<std::uint32_t>(p + 4, iso.numberOfPackets);
    protocol::StoreLe<std::uint32_t>(p + 8, iso.errorCount);
    return true;
}

/// Writes one isochronous packet descriptor at `offset`; false when it does not fit.
[[nodiscard]] inline bool EncodeUsbPcapIsoPacket(const UsbPcapIsoPacket& packet, std::span<std::uint8_t> out,
                                                 std::size_t offset) noexcept {
    if (offset > out.size() || out.size() - offset < kUsbPcapIsoPacketSize) return false;
    std::uint8_t* p = out.data() + offset;
    protocol::StoreLe<std::uint32_t>(p, packet.offset);
    protocol::StoreLe<std::uint32_t>(p + 4, packet.length);
    protocol::StoreLe<std::uint32_t>(p + 8, packet.status);
    return true;
}

/// The isochronous extension header right after the fixed header, or nullopt when truncated.
[[nodiscard]] inline std::optional<UsbPcapIsoHeader> DecodeUsbPcapIsoHeader(
    protocol::ByteSpan bytes) noexcept {
    return protocol::ReadStruct<UsbPcapIsoHeader>(bytes, kUsbPcapHeaderSize);
}

/// Descriptor `index` of an isochronous packet, or nullopt when it lies past the end of
/// `bytes` or past headerLen.
[[nodiscard]] inline std::optional<UsbPcapIsoPacket> DecodeUsbPcapIsoPacket(protocol::ByteSpan bytes,
                                                                            const UsbPcapHeader& header,
                                                                            std::size_t index) noexcept {
    if (index >= kUsbPcapMaxIsoPackets) return std::nullopt;
    const std::size_t offset = kUsbPcapHeaderSize + kUsbPcapIsoHeaderSize + index * kUsbPcapIsoPacketSize;
    if (offset + kUsbPcapIsoPacketSize > header.headerLen) return std::nullopt;
    return protocol::ReadStruct<UsbPcapIsoPacket>(bytes, offset);
}

/// The control stage byte of a control packet, or nullopt when headerLen or `bytes` leave no room.
[[nodiscard]] inline std::optional<UsbPcapControlStage> DecodeUsbPcapControlStage(
    protocol::ByteSpan bytes, const UsbPcapHeader& header) noexcept {
    if (header.headerLen < kUsbPcapControlHeaderSize || bytes.size() < kUsbPcapControlHeaderSize) {
        return std::nullopt;
    }
    return static_cast<UsbPcapControlStage>(bytes[kUsbPcapHeaderSize]);
}

}  // namespace tenrec::pcap
