/*
 * Opens a capture through PcapReader, maps its link type to one of three USB formats, and turns
 * each packet into a UsbEvent with that format's decoder. The constructor leaves a readable
 * message in m_error when the file cannot be read or its link type is not one of the three. In
 * either case m_format stays empty, so IsOpen is false and Next only returns Error. Timestamps
 * come from the pcap record, not from the pseudo-header.
 */
#include "app/pcap_import/usb_capture_source.h"

#include "app/pcap/usbpcap_format.h"
#include "app/pcap_import/usbmon_decode.h"
#include "app/pcap_import/usbpcap_decode.h"

namespace tenrec::pcap_import {
namespace {

// These numbers must match the cases of FormatOfLinkType.
constexpr std::string_view kSupported = "supported are USBPcap (249) and Linux usbmon (189, 220)";

// The other link types of USB captures, for a message that says what the file is.
std::optional<std::string_view> OtherUsbKind(int linkType) noexcept {
    switch (linkType) {
        case 186:
            return "FreeBSD USB";
        case 266:
            return "Darwin USB";
        case 288:
        case 293:
        case 294:
        case 295:
            return "USB 2.0 bus";  // packets on the wire, from a hardware analyzer
        default:
            return std::nullopt;
    }
}

std::string UnreadLinkTypeText(int linkType) {
    const std::string number = std::to_string(linkType);
    if (const auto kind = OtherUsbKind(linkType)) {
        return std::string(*kind) + " captures (link type " + number + ") are not supported yet; " +
               std::string(kSupported);
    }
    return "link type " + number + " is not a USB capture; " + std::string(kSupported);
}

}  // namespace

std::optional<CaptureFormat> FormatOfLinkType(int linkType) noexcept {
    // Negative values are rejected before the unsigned cast, so they cannot wrap onto a supported
    // link type.
    if (linkType < 0) return std::nullopt;
    switch (static_cast<std::uint32_t>(linkType)) {
        case pcap::kLinkTypeUsbPcap:
            return CaptureFormat::UsbPcap;
        case pcap::kLinkTypeUsbLinux:
            return CaptureFormat::Usbmon48;
        case pcap::kLinkTypeUsbLinuxMmapped:
            return CaptureFormat::UsbmonMmapped;
        default:
            return std::nullopt;
    }
}

std::string_view FormatName(CaptureFormat format) noexcept {
    switch (format) {
        case CaptureFormat::UsbPcap:
            return "USBPcap";
        case CaptureFormat::Usbmon48:
        case CaptureFormat::UsbmonMmapped:
            return "usbmon";
    }
    // Only a value outside the enumerators falls through the switch.
    return "usbmon";
}

UsbCaptureSource::UsbCaptureSource(const std::filesystem::path& path) : m_reader(path) {
    if (!m_reader.IsOpen()) {
        // A decompression failure's text stands alone; any other open failure is wrapped as "not a
        // pcap or pcapng file".
        m_error = m_reader.DecompressionFailed()
                      ? m_reader.ErrorText()
                      : "not a pcap or pcapng file that can be read (" + m_reader.ErrorText() + ")";
        return;
    }
    m_format = FormatOfLinkType(m_reader.LinkType());
    if (!m_format) m_error = UnreadLinkTypeText(m_reader.LinkType());
}

SourceStatus UsbCaptureSource::Next(UsbEvent& event) {
    // After a failed open, m_error still holds the constructor's message.
    if (!m_format) return SourceStatus::Error;
    PcapPacket packet;
    switch (m_reader.Next(packet)) {
        case ReadStatus::Packet:
            break;
        case ReadStatus::End:
            return SourceStatus::End;
        case ReadStatus::Error:
            m_error = m_reader.ErrorText();
            return SourceStatus::Error;
    }
    // Cut packets are counted but still decoded; the decoders decide whether what remains is
    // enough.
    if (packet.bytes.size() < packet.originalLength) ++m_cutPackets;

    DecodeResult result = DecodeResult::Unknown;
    switch (*m_format) {
        case CaptureFormat::UsbPcap:
            result = DecodeUsbPcapPacket(packet.bytes, event);
            break;
        case CaptureFormat::Usbmon48:
            result = DecodeUsbmonPacket(packet.bytes, UsbmonHeader::Bytes48, event);
            break;
        case CaptureFormat::UsbmonMmapped:
            result = DecodeUsbmonPacket(packet.bytes, UsbmonHeader::Bytes64, event);
            break;
    }
    switch (result) {
        case DecodeResult::Ok:
            // The timestamp is set only on Ok; skipped packets leave it unchanged.
            event.timeMicroseconds = packet.timeMicroseconds;
            return SourceStatus::Event;
        case DecodeResult::Truncated:
            return SourceStatus::Truncated;
        case DecodeResult::Unknown:
            return SourceStatus::Unknown;
    }
    return SourceStatus::Unknown;
}

}  // namespace tenrec::pcap_import
