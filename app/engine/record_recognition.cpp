/*
 * Judges whether a capture record begins at the front of a byte span and, when it does not, how
 * many bytes to step over. FindNextZ lets a reader jump straight to the next byte that could start
 * a signature instead of stepping one byte at a time.
 */
#include "app/engine/record_recognition.h"

#include <cstring>

#include "protocol/capture_record.h"
#include "protocol/little_endian.h"

namespace tenrec::engine {

Recognition RecognizeRecord(std::span<const std::uint8_t> bytes, std::uint32_t maxRecordSize) noexcept {
    if (bytes.size() < kRecognitionBytes) return {.skip = 1};
    if (bytes[0] != 'Z' || bytes[1] != 'E' || bytes[2] != 'B') return {.skip = 1};
    // The three matched bytes cannot begin another candidate, so the skip lands on byte 3.
    if (bytes[3] != '?' && bytes[3] != '!') return {.skip = 3};
    const auto flags = protocol::LoadLe<std::uint16_t>(bytes.data() + protocol::kFlagsOffset);
    const auto size = protocol::LoadLe<std::uint32_t>(bytes.data() + protocol::kRecordSizeOffset);
    // A skip of 4 passes the whole signature, because the signature matched and only the flags or
    // the size failed.
    if ((flags & protocol::RECORD_VALID) == 0 || size < kRecognitionBytes || size > maxRecordSize) {
        return {.skip = 4};
    }
    return {.record = true, .recordSize = size, .flags = flags};
}

std::size_t FindNextZ(std::span<const std::uint8_t> bytes, std::size_t from) noexcept {
    if (from >= bytes.size()) return bytes.size();
    const void* found = std::memchr(bytes.data() + from, 'Z', bytes.size() - from);
    if (found == nullptr) return bytes.size();
    return static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - bytes.data());
}

}  // namespace tenrec::engine
