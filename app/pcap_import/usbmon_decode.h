#pragma once
// Decoding of Linux usbmon packets: link type 189 (48-byte header) and 220 (64-byte header
// of the memory-mapped interface, followed by the isochronous descriptors). libpcap hands the
// header over in the reading host's byte order.

#include <cstdint>

#include "app/pcap_import/usb_event.h"

namespace tenrec::pcap_import {

/// Which usbmon header the packets carry.
enum class UsbmonHeader : std::uint8_t {
    Bytes48,  // link type 189
    Bytes64,  // link type 220
};

/// Decodes one packet (its captured bytes) into `event`, all fields but the time. `event`
/// is reset first; its descriptor vector keeps its capacity.
[[nodiscard]] DecodeResult DecodeUsbmonPacket(protocol::ByteSpan packet, UsbmonHeader kind, UsbEvent& event);

}  // namespace tenrec::pcap_import
