#pragma once
// The size a URB of each function has in each layout when nothing in it is optional: what a
// capture holds of it, and what the builders of synthetic URBs (the pcap import, the tests) write.

#include <cstddef>
#include <cstdint>

#include "app/decode/urb_layout.h"

namespace tenrec::decode {

/// Bytes of a URB of `function` in `layout`; an ISOCH_TRANSFER carries `isoPackets` packet
/// descriptors (ignored for other functions). SELECT_INTERFACE holds one interface without pipes.
[[nodiscard]] std::size_t UrbSizeOf(UrbLayout layout, std::uint16_t function,
                                    std::size_t isoPackets = 0) noexcept;

}  // namespace tenrec::decode
