/*
 * Turns one USBPcap packet into a UsbEvent. DecodeUsbPcapPacket lets pcap::DecodeUsbPcapHeader
 * parse the pseudo-header and copies its fields. For a control transfer it reads the stage and, in
 * the setup stage, splits the 8 setup bytes off the data; for an isochronous transfer DecodeIso
 * fills the descriptors. The data is what follows headerLen, cut to the claimed length, and the
 * status is taken as stored, with no errno mapping.
 */
#include "app/pcap_import/usbpcap_decode.h"

#include <algorithm>

#include "app/pcap/usbpcap_format.h"

namespace tenrec::pcap_import {
namespace {

using pcap::UsbPcapControlStage;
using pcap::UsbPcapTransfer;

constexpr std::uint32_t kSetupSize = 8;

// IRP information and 0xFF packets still decode, as TransferType::Unknown; a byte outside the
// listed values falls out of the switch and gives nullopt, which the decoder reports as Unknown.
std::optional<TransferType> TransferOf(std::uint8_t transfer) noexcept {
    switch (static_cast<UsbPcapTransfer>(transfer)) {
        case UsbPcapTransfer::Isochronous:
            return TransferType::Isochronous;
        case UsbPcapTransfer::Interrupt:
            return TransferType::Interrupt;
        case UsbPcapTransfer::Control:
            return TransferType::Control;
        case UsbPcapTransfer::Bulk:
            return TransferType::Bulk;
        case UsbPcapTransfer::IrpInfo:
        case UsbPcapTransfer::Unknown:
            // USBPcap writes the completions of pipe aborts and resets with 0xFF; like the IRP
            // information packets, they are known by their URB function.
            return TransferType::Unknown;
    }
    return std::nullopt;
}

// Stage values outside the four listed give nullopt, which the decoder reports as Unknown.
std::optional<ControlStage> StageOf(UsbPcapControlStage stage) noexcept {
    switch (stage) {
        case UsbPcapControlStage::Setup:
            return ControlStage::Setup;
        case UsbPcapControlStage::Data:
            return ControlStage::Data;
        case UsbPcapControlStage::Status:
            return ControlStage::Status;
        case UsbPcapControlStage::Complete:
            return ControlStage::Complete;
    }
    return std::nullopt;
}

DecodeResult DecodeIso(protocol::ByteSpan packet, const pcap::UsbPcapHeader& header, UsbEvent& event) {
    const auto iso = pcap::DecodeUsbPcapIsoHeader(packet);
    // Truncated when the isochronous header cannot be read or when headerLen is too short to hold
    // it after the fixed header.
    if (!iso || header.headerLen < pcap::kUsbPcapHeaderSize + pcap::kUsbPcapIsoHeaderSize) {
        return DecodeResult::Truncated;
    }
    event.isoStartFrame = iso->startFrame;
    event.isoErrorCount = iso->errorCount;
    // Only the descriptors headerLen really holds, whatever numberOfPackets claims.
    for (std::size_t i = 0; i < iso->numberOfPackets; ++i) {
        const auto p = pcap::DecodeUsbPcapIsoPacket(packet, header, i);
        // Descriptors read before the failing one are kept, and the result stays Ok.
        if (!p) break;
        event.isoPackets.push_back({p->offset, p->length, p->status});
    }
    return DecodeResult::Ok;
}

}  // namespace

DecodeResult DecodeUsbPcapPacket(protocol::ByteSpan packet, UsbEvent& event) {
    std::vector<decode::IsoPacketDescriptor> isoPackets = std::move(event.isoPackets);
    isoPackets.clear();
    event = UsbEvent{};
    event.isoPackets = std::move(isoPackets);

    if (packet.size() < pcap::kUsbPcapHeaderSize) return DecodeResult::Truncated;
    const auto header = pcap::DecodeUsbPcapHeader(packet);
    if (!header) return DecodeResult::Unknown;  // headerLen below the fixed part
    // Checked before any other use of headerLen, so the subspan taken at it below stays inside the
    // packet.
    if (header->headerLen > packet.size()) return DecodeResult::Truncated;
    const auto transfer = TransferOf(header->transfer);
    if (!transfer) return DecodeResult::Unknown;

    // The PDO-to-FDO bit in info marks a completion; without it the packet is a submission.
    event.kind =
        (header->info & pcap::kUsbPcapInfoPdoToFdo) != 0 ? EventKind::Completion : EventKind::Submission;
    event.id = header->irpId;
    event.bus = header->bus;
    event.device = header->device;
    event.endpoint = header->endpoint;
    event.transfer = *transfer;
    event.function = header->function;
    event.usbdStatus = header->status;

    protocol::ByteSpan payload = packet.subspan(header->headerLen);
    std::uint32_t claimed = header->dataLength;

    if (*transfer == TransferType::Control) {
        // A control packet whose headerLen is too small for the stage field is rejected as Unknown
        // rather than Truncated.
        if (header->headerLen < pcap::kUsbPcapControlHeaderSize) return DecodeResult::Unknown;
        const auto stage = pcap::DecodeUsbPcapControlStage(packet, *header);
        if (!stage) return DecodeResult::Truncated;
        const auto mapped = StageOf(*stage);
        if (!mapped) return DecodeResult::Unknown;
        event.stage = *mapped;
        if (event.stage == ControlStage::Setup) {
            // A claim under 8 bytes is malformed (Unknown); a valid claim cut short in the capture
            // is Truncated. Example: dataLength 26 with all 26 bytes captured gives the setup,
            // claimed 18 and 18 bytes of data.
            if (claimed < kSetupSize) return DecodeResult::Unknown;
            if (payload.size() < kSetupSize) return DecodeResult::Truncated;
            std::array<std::uint8_t, kSetupSize> setup{};
            std::copy_n(payload.begin(), kSetupSize, setup.begin());
            event.setup = setup;
            payload = payload.subspan(kSetupSize);
            claimed -= kSetupSize;
        }
    } else if (*transfer == TransferType::Isochronous) {
        if (const DecodeResult result = DecodeIso(packet, *header, event); result != DecodeResult::Ok) {
            return result;
        }
    }

    event.dataClaimed = claimed;
    event.data = payload.first(std::min<std::size_t>(payload.size(), claimed));
    return DecodeResult::Ok;
}

}  // namespace tenrec::pcap_import
