/*
 * Builds one USBPcap packet per capture record. RouteOf picks the function, transfer type,
 * endpoint and setup bytes, and the transfer type decides the header extension. The header, its
 * extension, any setup bytes and as much data as maxCaptured allows are then appended to the
 * caller's vector. The returned lengths feed the pcap record header, and original counts the whole
 * transfer, so a cut shows as truncation.
 */
#include "app/pcap/usbpcap_packet.h"

#include <algorithm>
#include <limits>

#include "app/pcap/usbpcap_format.h"
#include "app/pcap/usbpcap_route.h"
#include "protocol/capture_record.h"

namespace tenrec::pcap {
namespace {

using decode::UrbField;

// Every packet names bus 1 and device 1, whatever device the record came from.
constexpr std::uint16_t kExportBus = 1;
constexpr std::uint16_t kExportDevice = 1;

// Clamps the sum to the 32-bit field, e.g. 8 + 0xFFFFFFFF gives 0xFFFFFFFF.
std::uint32_t SaturatingAdd(std::uint64_t a, std::uint64_t b) noexcept {
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(a + b, std::numeric_limits<std::uint32_t>::max()));
}

// The packet descriptors the URB copy really holds, never more than it claims nor more than
// a 16-bit headerLen can carry.
std::uint32_t IsoPacketCount(const decode::UrbView& urb) noexcept {
    // A URB without the field counts as 0 descriptors.
    const std::uint32_t claimed = urb.Get<UrbField::NumberOfPackets>().value_or(0);
    const std::uint32_t held = urb.IsoPacketsHeld();
    // E.g. 10 claimed but 4 held gives 4; the cap is (65535 - 27 - 12) / 12 = 5458.
    return std::min({claimed, held, static_cast<std::uint32_t>(kUsbPcapMaxIsoPackets)});
}

void AppendIsoExtension(std::vector<std::uint8_t>& out, std::size_t at, const decode::UrbView& urb,
                        std::uint32_t count) {
    // A missing StartFrame or ErrorCount is written as 0.
    const UsbPcapIsoHeader iso{urb.Get<UrbField::StartFrame>().value_or(0), count,
                               urb.Get<UrbField::ErrorCount>().value_or(0)};
    // out was already resized to cover headerLen, so each encode fits and its result can be
    // dropped.
    static_cast<void>(EncodeUsbPcapIsoHeader(iso, out, at));
    std::size_t offset = at + kUsbPcapIsoHeaderSize;
    for (std::uint32_t i = 0; i < count; ++i, offset += kUsbPcapIsoPacketSize) {
        // A descriptor the URB cannot give is written as zeros, so the count in the extension
        // header still matches the descriptors that follow.
        const decode::IsoPacketDescriptor d = urb.IsoPacket(i).value_or(decode::IsoPacketDescriptor{0, 0, 0});
        static_cast<void>(
            EncodeUsbPcapIsoPacket(UsbPcapIsoPacket{d.offset, d.length, d.status}, out, offset));
    }
}

}  // namespace

std::uint64_t IrpIdOf(std::uint32_t sequenceNo, std::uint32_t packetNumber) noexcept {
    // A nonzero SequenceNo is used as is, so a request and its completion share one irpId.
    if (sequenceNo != 0) return sequenceNo;
    // Bit 32 puts these above every 32-bit SequenceNo, e.g. packet 7 gives 0x100000007.
    return (std::uint64_t{1} << 32) | packetNumber;
}

UsbPcapPacketLengths AppendUsbPcapPacket(std::vector<std::uint8_t>& out, const decode::RecordView& record,
                                         decode::UrbLayout layout, std::uint64_t irpId,
                                         std::size_t maxCaptured) {
    const UsbPcapRoute route = RouteOf(record, layout);
    const decode::UrbView urb = record.Urb(layout);
    const bool completion = record.HasFlags(protocol::RECORD_COMPLETION);
    const protocol::ByteSpan data = record.Data();

    std::size_t headerLen = kUsbPcapHeaderSize;
    std::uint32_t isoCount = 0;
    bool setupStage = false;
    switch (route.transfer) {
        case UsbPcapTransfer::Control:
            headerLen = kUsbPcapControlHeaderSize;
            // A request carries the Setup stage, and a completion carries the Complete stage.
            setupStage = !completion;
            break;
        case UsbPcapTransfer::Isochronous:
            isoCount = IsoPacketCount(urb);
            // E.g. 3 descriptors give 27 + 12 + 36 = 75; the count cap keeps this within the
            // 16-bit headerLen.
            headerLen = kUsbPcapHeaderSize + kUsbPcapIsoHeaderSize + isoCount * kUsbPcapIsoPacketSize;
            break;
        case UsbPcapTransfer::Interrupt:
        case UsbPcapTransfer::Bulk:
        case UsbPcapTransfer::IrpInfo:
        case UsbPcapTransfer::Unknown:
            break;
    }

    // The data stands for the whole transfer; a record holds only its first bytes when the
    // per-URB limit cut it.
    const std::uint64_t transferLength =
        data.empty() ? 0 : std::max<std::uint64_t>(record.Header().TransferBufferLength, data.size());
    // Only a setup stage puts the setup bytes between the extension and the data.
    const std::size_t setupBytes = setupStage ? route.setup.bytes.size() : 0;

    UsbPcapHeader header{};
    header.headerLen = static_cast<std::uint16_t>(headerLen);
    header.irpId = irpId;
    header.status = urb.Get<UrbField::Status>().value_or(0);
    header.function = route.function;
    header.info = completion ? kUsbPcapInfoPdoToFdo : 0;
    header.bus = kExportBus;
    header.device = kExportDevice;
    header.endpoint = route.endpoint;
    header.transfer = static_cast<std::uint8_t>(route.transfer);
    // E.g. 8 setup bytes and a 64-byte transfer state 72.
    header.dataLength = SaturatingAdd(setupBytes, transferLength);

    const std::size_t start = out.size();
    // Header, extension and setup bytes are sized first so the encoders write in place; the data
    // is appended afterwards.
    out.resize(start + headerLen + setupBytes);
    const std::span<std::uint8_t> packet(out.data() + start, headerLen + setupBytes);
    static_cast<void>(EncodeUsbPcapHeader(header, packet));
    // The stage byte sits right after the fixed header, at offset 27.
    if (route.transfer == UsbPcapTransfer::Control) {
        packet[kUsbPcapHeaderSize] = static_cast<std::uint8_t>(setupStage ? UsbPcapControlStage::Setup
                                                                          : UsbPcapControlStage::Complete);
    }
    if (route.transfer == UsbPcapTransfer::Isochronous) {
        AppendIsoExtension(out, start + kUsbPcapHeaderSize, urb, isoCount);
    }
    // The setup bytes start at headerLen, right after the extension.
    if (setupStage)
        std::copy(route.setup.bytes.begin(), route.setup.bytes.end(), packet.subspan(headerLen).begin());

    // Only the data gives way to maxCaptured, never the pseudo-header or setup bytes. E.g. 1 MiB
    // with a 36-byte head leaves room for 1'048'540 data bytes.
    const std::size_t room = maxCaptured > packet.size() ? maxCaptured - packet.size() : 0;
    const std::size_t dataBytes = std::min(room, data.size());
    out.insert(out.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(dataBytes));

    UsbPcapPacketLengths lengths;
    lengths.captured = static_cast<std::uint32_t>(packet.size() + dataBytes);
    // original counts headerLen plus the whole transfer, so a record cut by the per-URB limit or
    // by maxCaptured shows captured below original.
    lengths.original = SaturatingAdd(headerLen, header.dataLength);
    return lengths;
}

}  // namespace tenrec::pcap
