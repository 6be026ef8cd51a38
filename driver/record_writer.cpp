/*
 * Lays out one record as five byte spans and copies them into the buffer in order, counting each
 * piece before it is written.
 */
#include "driver/record_writer.h"

#include <array>
#include <cstring>

#include "protocol/little_endian.h"

namespace tenrec::driver {

RecordWrite WriteRecordPieces(CaptureBuffer& buffer, const protocol::PacketHeader& header,
                              std::span<const std::uint8_t> urb,
                              std::span<const std::uint8_t> data) noexcept {
    std::array<std::uint8_t, protocol::kPacketHeaderSize> headerBytes;
    std::memcpy(headerBytes.data(), &header, headerBytes.size());
    std::array<std::uint8_t, 4> sizeBytes;
    // RecordSize is repeated after the marker in little-endian byte order, whatever the header's
    // in-memory layout.
    protocol::StoreLe<std::uint32_t>(sizeBytes.data(), header.RecordSize);
    const std::array<std::uint8_t, 4> marker{'P', 'S', 'Z', '='};

    const std::array<std::span<const std::uint8_t>, 5> pieces{std::span<const std::uint8_t>(headerBytes), urb,
                                                              data, std::span<const std::uint8_t>(marker),
                                                              std::span<const std::uint8_t>(sizeBytes)};
    RecordWrite result;
    for (const auto& piece : pieces) {
        if (piece.empty()) continue;
        // Counted before the write, so a piece that does not fit is counted whole; an empty data
        // piece adds nothing.
        result.counted += static_cast<std::uint32_t>(piece.size());
        if (!buffer.Write(piece)) {
            result.failed = true;
            break;
        }
    }
    return result;
}

}  // namespace tenrec::driver
