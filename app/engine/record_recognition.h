#pragma once
// How the reader threads find a record in the bytes they take from the ring buffer: the
// signature, the valid flag and a plausible size. A failed candidate tells how far to skip.

#include <cstddef>
#include <cstdint>
#include <span>

namespace tenrec::engine {

/// The bytes a candidate needs before it can be judged: its PacketHeader.
inline constexpr std::size_t kRecognitionBytes = 44;

struct Recognition {
    bool record = false;           // a record starts here
    std::uint32_t recordSize = 0;  // its RecordSize when `record`
    std::uint32_t skip = 0;        // otherwise: 1 (no "ZEB"), 3 (no "?"/"!"), 4 (flags or size)
    std::uint16_t flags = 0;       // its Flags when `record`
};

/// Judges the candidate at the start of `bytes` (at least kRecognitionBytes of them; fewer
/// never make a record): "ZEB" then "?" or "!", RECORD_VALID, and 44 <= RecordSize <=
/// `maxRecordSize`.
[[nodiscard]] Recognition RecognizeRecord(std::span<const std::uint8_t> bytes,
                                          std::uint32_t maxRecordSize) noexcept;

/// Offset of the next "Z" in `bytes` at or after `from`, or bytes.size() when there is none.
[[nodiscard]] std::size_t FindNextZ(std::span<const std::uint8_t> bytes, std::size_t from) noexcept;

}  // namespace tenrec::engine
