/*
 * Turns one usbmon packet into a UsbEvent. DecodeUsbmonPacket checks the packet against the 48- or
 * 64-byte header and reads the fixed fields at the offsets below. It then reads the isochronous
 * fields, with descriptors only under the 64-byte header, or, for other submissions, the 8 setup
 * bytes, and points event.data at the payload after the header and descriptors. URB and descriptor
 * statuses go through UsbdStatusOfErrno, except on submissions, where they are 0.
 */
#include "app/pcap_import/usbmon_decode.h"

#include <algorithm>
#include <bit>

#include "app/pcap_import/usbmon_status.h"

namespace tenrec::pcap_import {
namespace {

// protocol::ReadLe reads little-endian, so its values match the host-order header only on a
// little-endian host; a big-endian build stops here.
static_assert(std::endian::native == std::endian::little,
              "libpcap gives the usbmon header in host order; this reader assumes little-endian");

// Offsets of the usbmon packet header.
constexpr std::size_t kIdOffset = 0;
constexpr std::size_t kTypeOffset = 8;
constexpr std::size_t kTransferOffset = 9;
constexpr std::size_t kEndpointOffset = 10;
constexpr std::size_t kDeviceOffset = 11;
constexpr std::size_t kBusOffset = 12;
constexpr std::size_t kSetupFlagOffset = 14;
constexpr std::size_t kStatusOffset = 28;
constexpr std::size_t kLengthOffset = 32;
constexpr std::size_t kCapturedLengthOffset = 36;
constexpr std::size_t kSetupOffset = 40;  // or, for isochronous transfers, error count and descriptor count
constexpr std::size_t kIsoErrorCountOffset = 40;
constexpr std::size_t kStartFrameOffset = 52;  // 64-byte header only
constexpr std::size_t kDescriptorCountOffset = 60;
constexpr std::size_t kHeader48 = 48;
constexpr std::size_t kHeader64 = 64;
constexpr std::size_t kIsoDescriptorSize = 16;  // status s32, offset u32, length u32, padding

// Maps the usbmon transfer byte 0 to 3; any other byte gives nullopt, which DecodeUsbmonPacket
// reports as Unknown.
std::optional<TransferType> TransferOf(std::uint8_t transfer) noexcept {
    switch (transfer) {
        case 0:
            return TransferType::Isochronous;
        case 1:
            return TransferType::Interrupt;
        case 2:
            return TransferType::Control;
        case 3:
            return TransferType::Bulk;
        default:
            return std::nullopt;
    }
}

std::int32_t Signed(std::uint32_t v) noexcept { return static_cast<std::int32_t>(v); }

}  // namespace

DecodeResult DecodeUsbmonPacket(protocol::ByteSpan packet, UsbmonHeader kind, UsbEvent& event) {
    // The vector is moved out before the reset and back after it, so every other field starts
    // fresh while the allocation of earlier descriptors is reused.
    std::vector<decode::IsoPacketDescriptor> isoPackets = std::move(event.isoPackets);
    isoPackets.clear();
    event = UsbEvent{};
    event.isoPackets = std::move(isoPackets);

    const std::size_t headerSize = kind == UsbmonHeader::Bytes64 ? kHeader64 : kHeader48;
    if (packet.size() < headerSize) return DecodeResult::Truncated;

    const auto type = static_cast<char>(packet[kTypeOffset]);
    const auto transfer = TransferOf(packet[kTransferOffset]);
    // An unknown transfer byte, or an event type other than 'S', 'C' or 'E', rejects the packet;
    // 'E' passes and is then treated as a completion, since only 'S' makes a submission.
    if (!transfer || (type != 'S' && type != 'C' && type != 'E')) return DecodeResult::Unknown;

    // The reads below lie inside the header size checked above.
    event.kind = type == 'S' ? EventKind::Submission : EventKind::Completion;
    event.id = *protocol::ReadLe<std::uint64_t>(packet, kIdOffset);
    event.transfer = *transfer;
    event.endpoint = packet[kEndpointOffset];
    event.device = packet[kDeviceOffset];
    event.bus = *protocol::ReadLe<std::uint16_t>(packet, kBusOffset);
    // A submission is still in progress (-EINPROGRESS); its URB shows no status yet.
    const std::int32_t status = Signed(*protocol::ReadLe<std::uint32_t>(packet, kStatusOffset));
    event.usbdStatus = event.kind == EventKind::Submission ? 0 : UsbdStatusOfErrno(status);
    event.urbLength = *protocol::ReadLe<std::uint32_t>(packet, kLengthOffset);
    const std::uint32_t capturedLength = *protocol::ReadLe<std::uint32_t>(packet, kCapturedLengthOffset);

    std::size_t dataStart = headerSize;
    // The isochronous error count sits where other transfers keep setup bytes, so isochronous
    // packets never get a setup; with the 48-byte header no descriptors are read and the data
    // starts right after the header.
    if (*transfer == TransferType::Isochronous) {
        event.isoErrorCount = *protocol::ReadLe<std::uint32_t>(packet, kIsoErrorCountOffset);
        if (kind == UsbmonHeader::Bytes64) {
            event.isoStartFrame = *protocol::ReadLe<std::uint32_t>(packet, kStartFrameOffset);
            const std::uint32_t count = *protocol::ReadLe<std::uint32_t>(packet, kDescriptorCountOffset);
            for (std::uint32_t i = 0; i < count; ++i) {
                // Descriptors follow the header back to back: a count of 3 takes bytes 64 to 111
                // and the data starts at 112. Each is checked before it is read, so a count beyond
                // the capture ends in Truncated with the earlier descriptors already pushed.
                const std::size_t at = headerSize + std::size_t{i} * kIsoDescriptorSize;
                if (at + kIsoDescriptorSize > packet.size()) return DecodeResult::Truncated;
                // A submission's packets are not done yet (usbmon shows -EXDEV): like its URB,
                // they show no status.
                const std::int32_t isoStatus = Signed(*protocol::ReadLe<std::uint32_t>(packet, at));
                event.isoPackets.push_back(
                    {*protocol::ReadLe<std::uint32_t>(packet, at + 4),
                     *protocol::ReadLe<std::uint32_t>(packet, at + 8),
                     event.kind == EventKind::Submission ? 0 : UsbdStatusOfErrno(isoStatus)});
            }
            dataStart += std::size_t{count} * kIsoDescriptorSize;
        }
    } else if (event.kind == EventKind::Submission && packet[kSetupFlagOffset] == 0) {
        // Setup bytes are taken only for a non-isochronous submission whose setup flag byte is 0;
        // they lie at offsets 40 to 47, inside either header.
        std::array<std::uint8_t, 8> setup{};
        std::copy_n(packet.begin() + kSetupOffset, setup.size(), setup.begin());
        event.setup = setup;
    }

    const protocol::ByteSpan payload = packet.subspan(dataStart);
    event.dataClaimed = capturedLength;
    // Example: a captured length of 100 with 60 bytes left gives 60 bytes of data and dataClaimed
    // 100, so a cut capture stays visible; with 200 bytes left the data is 100 bytes.
    event.data = payload.first(std::min<std::size_t>(payload.size(), capturedLength));
    return DecodeResult::Ok;
}

}  // namespace tenrec::pcap_import
