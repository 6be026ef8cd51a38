#pragma once
// URB copies in the 64-bit layout for packets of captures that never held a Windows URB:
// the function's usual size, its header, pipe, flags and lengths, and the setup packet
// placed as the function keeps it (whole for control transfers, as descriptor, feature,
// status or vendor/class fields otherwise).

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "app/decode/urb_view.h"

namespace tenrec::pcap_import {

/// What one URB copy states.
struct UrbContent {
    std::uint16_t function = 0;
    std::uint32_t status = 0;  // USBD status
    std::uint64_t deviceHandle = 0;
    std::uint64_t pipeHandle = 0;  // written only for functions that name a pipe
    std::uint32_t transferFlags = 0;
    std::uint32_t transferBufferLength = 0;
    std::uint64_t transferBuffer = 0;  // written only for functions with a transfer buffer
    std::optional<std::array<std::uint8_t, 8>> setup;
    // SELECT_INTERFACE: the interface the request selects, as the configuration describes it.
    std::uint8_t interfaceClass = 0;
    std::uint8_t interfaceSubClass = 0;
    std::uint8_t interfaceProtocol = 0;
    // ISOCH_TRANSFER.
    std::uint32_t isoStartFrame = 0;
    std::uint32_t isoErrorCount = 0;
    std::span<const decode::IsoPacketDescriptor> isoPackets;
};

/// USBD_DEFAULT_PIPE_TRANSFER in TransferFlags.
inline constexpr std::uint32_t USBD_DEFAULT_PIPE_TRANSFER = 0x8;

/// Replaces `out` with the URB bytes of `content` in the 64-bit layout. The URB's Length
/// field is its size; isochronous descriptors beyond what a 16-bit Length holds are left out.
void SynthesizeUrb(const UrbContent& content, std::vector<std::uint8_t>& out);

}  // namespace tenrec::pcap_import
