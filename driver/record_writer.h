#pragma once
// Writing one capture record into the capture buffer as its five pieces.

#include <cstdint>
#include <span>

#include "driver/capture_buffer.h"
#include "driver/monitor_state.h"
#include "protocol/capture_record.h"

namespace tenrec::driver {

/// Writes header, URB copy, data (skipped when empty), "PSZ=" and RecordSize, in that
/// order, stopping at the first piece that does not fit, so that a full buffer ends
/// with a cut record rather than a record with a hole. Called under the record lock.
[[nodiscard]] RecordWrite WriteRecordPieces(CaptureBuffer& buffer, const protocol::PacketHeader& header,
                                            std::span<const std::uint8_t> urb,
                                            std::span<const std::uint8_t> data) noexcept;

/// RecordSize of a record: header, URB copy, data and the 8-byte trailer.
[[nodiscard]] constexpr std::uint32_t RecordSizeOf(std::uint32_t urbLength,
                                                   std::uint32_t dataLength) noexcept {
    return urbLength + dataLength + static_cast<std::uint32_t>(protocol::kRecordOverhead);
}

}  // namespace tenrec::driver
