/*
 * Drains a byte count from the driver in chunks of at most kMaxReadChunk bytes. Each request sends
 * its chunk size as a 4-byte input and hands whatever comes back to the consumer before it asks
 * for more.
 */
#include "app/engine/driver_read.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>

#include "protocol/control_codes.h"

namespace tenrec::engine {

DriverReadEnd ReadDriverData(const win32::FileHandle& device, std::uint32_t length,
                             std::span<std::uint8_t> transfer, const DriverPieceConsumer& consume) {
    assert(transfer.size() >= protocol::kMaxReadChunk);
    while (length > 0) {
        // With a length of two and a half chunks, the requests ask for a full chunk, a full chunk
        // and then half a chunk.
        const std::uint32_t chunk = std::min(length, protocol::kMaxReadChunk);
        std::array<std::uint8_t, 4> count{};
        // The size is sent as the four raw bytes of the uint32 in host byte order.
        std::memcpy(count.data(), &chunk, sizeof chunk);
        std::uint32_t returned = 0;
        if (!win32::DeviceIoControl(device, protocol::IOCTL_ZEB_READ_MONITOR_DATA, count,
                                    transfer.first(chunk), returned)) {
            return DriverReadEnd::ReadFailed;
        }
        // A driver that gives less than it said it stores has nothing more to give.
        returned = std::min(returned, chunk);
        // An empty answer ends the loop as Complete even when bytes are still owed.
        if (returned == 0) break;
        if (!consume(transfer.first(returned))) return DriverReadEnd::Refused;
        length -= returned;
    }
    return DriverReadEnd::Complete;
}

}  // namespace tenrec::engine
