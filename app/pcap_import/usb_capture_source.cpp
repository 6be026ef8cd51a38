#include "app/pcap_import/usb_capture_source.h"

#include "app/pcap/usbpcap_format.h"
#include "app/pcap_import/usbmon_decode.h"
#include "app/pcap_import/usbpcap_decode.h"

namespace tenrec::pcap_import {

std::optional<CaptureFormat> FormatOfLinkType(int linkType) noexcept {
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
    return "usbmon";
}

UsbCaptureSource::UsbCaptureSource(const std::filesystem::path& path) : m_reader(path) {
    if (!m_reader.IsOpen()) {
        m_error = m_reader.DecompressionFailed()
                      ? m_reader.ErrorText()
                      : "not a pcap or pcapng file that can be read (" + m_reader.ErrorText() + ")";
        return;
    }
    m_format = FormatOfLinkType(m_reader.LinkType());
    if (!m_format) {
        m_error = "link type " + std::to_string(m_reader.LinkType()) +
                  " is not a USB capture; readable are USBPcap (249) and Linux usbmon (189, 220)";
    }
}

SourceStatus UsbCaptureSource::Next(UsbEvent& event) {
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
