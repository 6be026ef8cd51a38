#pragma once
// Wall-clock time of a capture's packets: the header's start time plus each record's TimeStamp.

#include <cstdint>
#include <optional>

#include "protocol/system_time.h"

namespace tenrec::pcap {

/// How the header's start time is read. The header holds the capturing PC's local time
/// without its zone; an export on the same PC reads it in the local zone.
enum class StartTimeZone : std::uint8_t {
    Local,  // the zone of the exporting process (TZ)
    Utc,
};

/// Microseconds since 1970-01-01 00:00 UTC of `start`, or nullopt when it is not a
/// plausible date (a header without times holds zeros).
[[nodiscard]] std::optional<std::int64_t> StartTimeMicroseconds(const protocol::SystemTime& start,
                                                                StartTimeZone zone) noexcept;

/// A pcap time stamp: whole seconds and microseconds, clamped to what 32 bits hold.
struct PcapTimeStamp {
    std::uint32_t seconds = 0;
    std::uint32_t microseconds = 0;
};

/// The time stamp of a record `timeStamp` microseconds after a start of `startMicroseconds`.
[[nodiscard]] PcapTimeStamp PacketTime(std::int64_t startMicroseconds, std::uint64_t timeStamp) noexcept;

}  // namespace tenrec::pcap
