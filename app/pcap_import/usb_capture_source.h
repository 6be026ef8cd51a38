#pragma once
// The USB packets of a pcap or pcapng file as UsbEvents, whichever of the three USB link
// types the file has.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "app/pcap_import/pcap_reader.h"
#include "app/pcap_import/usb_event.h"

namespace tenrec::pcap_import {

/// The capture formats an import understands.
enum class CaptureFormat : std::uint8_t {
    UsbPcap,        // link type 249
    Usbmon48,       // link type 189
    UsbmonMmapped,  // link type 220
};

/// The format of a link type, or nullopt for link types that hold no USB packets we read.
[[nodiscard]] std::optional<CaptureFormat> FormatOfLinkType(int linkType) noexcept;

/// A short name of the format for messages ("USBPcap", "usbmon").
[[nodiscard]] std::string_view FormatName(CaptureFormat format) noexcept;

/// What the next packet of the file gave.
enum class SourceStatus : std::uint8_t {
    Event,      // `event` holds the packet
    Truncated,  // the packet's pseudo-header or extension is cut off: skipped
    Unknown,    // the packet describes nothing an import can map: skipped
    End,
    Error,  // the file cannot be read further; ErrorText() says why
};

class UsbCaptureSource {
public:
    /// Opens `path`. On failure (not a capture libpcap reads, or a link type that is not one of
    /// the three) IsOpen() is false and ErrorText() says why.
    explicit UsbCaptureSource(const std::filesystem::path& path);

    [[nodiscard]] bool IsOpen() const noexcept { return m_format.has_value(); }
    [[nodiscard]] CaptureFormat Format() const noexcept { return *m_format; }
    [[nodiscard]] int LinkType() const noexcept { return m_reader.LinkType(); }
    [[nodiscard]] const std::string& ErrorText() const noexcept { return m_error; }
    /// How far reading has come in the file as stored, for progress against its size.
    [[nodiscard]] std::uint64_t FilePosition() const noexcept { return m_reader.FilePosition(); }

    /// Reads the next packet; `event` is valid (its data included) until the next call.
    [[nodiscard]] SourceStatus Next(UsbEvent& event);

    /// Packets whose captured bytes fall short of their length on the wire, so far.
    [[nodiscard]] std::uint64_t CutPackets() const noexcept { return m_cutPackets; }

private:
    PcapReader m_reader;
    std::optional<CaptureFormat> m_format;
    std::string m_error;
    std::uint64_t m_cutPackets = 0;
};

}  // namespace tenrec::pcap_import
