#pragma once
// Decoding of USBPcap packets (link type 249): the pseudo-header, the control stage or the
// isochronous extension, and the data that follows headerLen.

#include "app/pcap_import/usb_event.h"

namespace tenrec::pcap_import {

/// Decodes one packet (its captured bytes) into `event`, all fields but the time. `event`
/// is reset first; its descriptor vector keeps its capacity.
[[nodiscard]] DecodeResult DecodeUsbPcapPacket(protocol::ByteSpan packet, UsbEvent& event);

}  // namespace tenrec::pcap_import
