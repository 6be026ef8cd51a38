#pragma once
// Which transfer type and endpoint a USBPcap capture shows for a captured URB. Data transfers
// keep the pipe the driver recorded; URBs that stand for a request on the default control pipe
// become control transfers on endpoint 0; the rest are IRP information packets. The mapping is
// described in README.md beside this file.

#include <cstdint>

#include "app/decode/record_view.h"
#include "app/decode/setup_packet.h"
#include "app/decode/urb_layout.h"
#include "app/pcap/usbpcap_format.h"

namespace tenrec::pcap {

/// Where one record goes in a USBPcap capture.
struct UsbPcapRoute {
    std::uint16_t function = 0xFFFF;  // the URB function; 0xFFFF when the URB copy does not hold it
    UsbPcapTransfer transfer = UsbPcapTransfer::Unknown;
    std::uint8_t endpoint = 0;  // address with bit 7 = IN
    /// For control transfers: the setup packet (from the URB, or rebuilt from the URB's fields).
    decode::SetupPacket setup = decode::kNoSetupPacket;
};

/// The route of `record`, whose URB copy has `layout`.
[[nodiscard]] UsbPcapRoute RouteOf(const decode::RecordView& record, decode::UrbLayout layout) noexcept;

/// USBPcap's transfer type for a USBD pipe type (PacketHeader::PipeType).
[[nodiscard]] UsbPcapTransfer TransferOfPipeType(std::uint8_t pipeType) noexcept;

}  // namespace tenrec::pcap
