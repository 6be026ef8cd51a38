#pragma once
// One packet of a USB capture, whatever tool made it: the submission or the completion of
// one URB as the capture shows it. The decoders of the two pseudo-header formats produce it;
// the survey and the record synthesis consume it.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "app/decode/urb_view.h"
#include "protocol/byte_reader.h"

namespace tenrec::pcap_import {

/// The USB transfer type as the capture states it; the values are those of USBD pipe types
/// (and of bmAttributes of an endpoint descriptor).
enum class TransferType : std::uint8_t {
    Control = 0,
    Isochronous = 1,
    Bulk = 2,
    Interrupt = 3,
    Unknown = 0xFF,  // USBPcap IRP information packets (0xFE, 0xFF): the URB names no transfer
};

/// Which part of a control transfer a USBPcap packet carries. usbmon has no stages.
enum class ControlStage : std::uint8_t {
    None,
    Setup,     // the 8 setup bytes, OUT data may follow
    Data,      // the data stage alone
    Status,    // the status stage: no data
    Complete,  // the whole completion, IN data included
};

/// Which side of the URB the packet shows.
enum class EventKind : std::uint8_t {
    Submission,  // on its way down to the device
    Completion,  // on its way back
};

/// One decoded packet. `data` points into the packet buffer: valid until the next packet is read.
struct UsbEvent {
    EventKind kind = EventKind::Submission;
    std::uint64_t id = 0;  // ties a submission to its completion (USBPcap IRP id, usbmon URB id)
    std::uint16_t bus = 0;
    std::uint16_t device = 0;
    std::uint8_t endpoint = 0;  // address, bit 7 = IN
    TransferType transfer = TransferType::Unknown;
    std::optional<std::uint16_t> function;  // URB function when the capture states it (USBPcap)
    std::uint32_t usbdStatus = 0;
    ControlStage stage = ControlStage::None;
    std::optional<std::array<std::uint8_t, 8>> setup;
    /// The URB's own transfer length when the capture states it (usbmon: requested on a
    /// submission, transferred on a completion).
    std::optional<std::uint32_t> urbLength;
    std::uint32_t dataClaimed = 0;  // data bytes the packet stands for
    protocol::ByteSpan data;        // data bytes present (fewer than claimed when the capture cut them)
    // Isochronous transfers.
    std::uint32_t isoStartFrame = 0;
    std::uint32_t isoErrorCount = 0;
    std::vector<decode::IsoPacketDescriptor> isoPackets;
    std::uint64_t timeMicroseconds = 0;  // since 1970-01-01 UTC

    [[nodiscard]] bool DataCut() const noexcept { return data.size() < dataClaimed; }
};

/// What decoding a packet gave.
enum class DecodeResult : std::uint8_t {
    Ok,
    Truncated,  // the pseudo-header or its extension is cut off
    Unknown,    // readable, but describes nothing this import can map
};

}  // namespace tenrec::pcap_import
