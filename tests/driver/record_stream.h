#pragma once
// Splits a capture record stream into records for the driver's tests, checking the
// framing of each (signature, "URB!", trailer) as it goes.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "protocol/capture_record.h"

namespace tenrec::driver::test {

struct ParsedRecord {
    std::size_t offset = 0;
    protocol::PacketHeader header{};
    std::vector<std::uint8_t> urb;
    std::vector<std::uint8_t> data;
    bool complete = false;  // false for a record cut by the end of the stream

    [[nodiscard]] bool IsRequest() const { return header.Signature == protocol::kRequestSignature; }
    [[nodiscard]] bool IsCompletion() const { return header.Signature == protocol::kCompletionSignature; }
    [[nodiscard]] bool Has(std::uint16_t flag) const { return (header.Flags & flag) == flag; }
    [[nodiscard]] std::uint16_t UrbFunction() const;
};

/// Records laid back to back from the first byte. A malformed record (bad signature,
/// URB marker or trailer) is reported through `error` and ends the walk.
std::vector<ParsedRecord> ParseRecords(std::span<const std::uint8_t> stream, std::string* error = nullptr);

}  // namespace tenrec::driver::test
