#pragma once
// One capture record as one USBPcap packet: the pseudo-header, its control or isochronous
// extension, and the payload (the setup bytes of a setup stage, then the record's data).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/decode/record_view.h"
#include "app/decode/urb_layout.h"

namespace tenrec::pcap {

/// The lengths a pcap record header states for a packet.
struct UsbPcapPacketLengths {
    std::uint32_t captured = 0;  // bytes appended
    std::uint32_t original = 0;  // what the packet stands for: headerLen plus dataLength
};

/// The irpId that ties a request to its completion: the SequenceNo, or, for a record whose
/// SequenceNo is 0 (its request was not recorded), a value above every SequenceNo made unique
/// by the packet number.
[[nodiscard]] std::uint64_t IrpIdOf(std::uint32_t sequenceNo, std::uint32_t packetNumber) noexcept;

/// Appends the USBPcap packet of `record` (URB copy in `layout`) to `out`, cut to at most
/// `maxCaptured` bytes (the pseudo-header always whole). dataLength states the whole
/// transfer (TransferBufferLength) even when the record holds only its first bytes; the
/// captured length then falls short of the original length, as with a snapshot length.
UsbPcapPacketLengths AppendUsbPcapPacket(std::vector<std::uint8_t>& out, const decode::RecordView& record,
                                         decode::UrbLayout layout, std::uint64_t irpId,
                                         std::size_t maxCaptured);

}  // namespace tenrec::pcap
