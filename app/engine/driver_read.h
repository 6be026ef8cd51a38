#pragma once
// Reading the driver's stored capture out in pieces of at most kMaxReadChunk bytes: the read
// loop shared by the monitor thread (into the ring buffer) and the save of a driver-monitor
// capture (into the file).

#include <cstdint>
#include <functional>
#include <span>

#include "platform/win32/control_device.h"

namespace tenrec::engine {

/// How reading the stored bytes out ended.
enum class DriverReadEnd {
    Complete,    // every byte asked for was read, or the driver had no more to give
    ReadFailed,  // IOCTL_ZEB_READ_MONITOR_DATA failed; GetLastError tells why
    Refused,     // the consumer refused a piece
};

/// Takes one piece read from the driver; false stops the reading.
using DriverPieceConsumer = std::function<bool(std::span<const std::uint8_t>)>;

/// Reads `length` stored bytes from the control device `device` with IOCTL_ZEB_READ_MONITOR_DATA,
/// through `transfer` (at least kMaxReadChunk bytes), and hands each piece read to `consume`.
[[nodiscard]] DriverReadEnd ReadDriverData(const win32::FileHandle& device, std::uint32_t length,
                                           std::span<std::uint8_t> transfer,
                                           const DriverPieceConsumer& consume);

}  // namespace tenrec::engine
