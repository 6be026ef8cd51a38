#pragma once
// Builds capture records the way the driver lays them out, for code that writes captures
// without the driver (importers, demo captures, test fixtures).

#include <cstdint>
#include <span>
#include <vector>

namespace tenrec::document {

/// The header fields of a record that its contents do not determine.
struct RecordFields {
    bool completion = false;  // "ZEB!" when true, else "ZEB?"
    std::uint32_t sequenceNo = 0;
    std::uint16_t flags = 0;  // stored as given (RECORD_*)
    std::uint8_t endpointAddress = 0;
    std::uint8_t pipeType = 0;
    std::uint32_t configValue = 0;
    std::uint64_t timeStamp = 0;  // microseconds since the monitoring start
    std::uint32_t transferBufferLength = 0;
};

/// Appends one record to `out`: the 44-byte header with RecordSize, DataOffset and DataLength
/// computed, the URB bytes as given (their first u16 is the URB's own length, which the caller
/// keeps consistent), the data, and the "PSZ=" trailer. Returns false, appending nothing, when
/// the record would not fit a 32-bit RecordSize.
[[nodiscard]] bool AppendRecord(std::vector<std::uint8_t>& out, const RecordFields& fields,
                                std::span<const std::uint8_t> urb, std::span<const std::uint8_t> data = {});

/// One record's bytes; empty when it would not fit a 32-bit RecordSize.
[[nodiscard]] std::vector<std::uint8_t> BuildRecord(const RecordFields& fields,
                                                    std::span<const std::uint8_t> urb,
                                                    std::span<const std::uint8_t> data = {});

}  // namespace tenrec::document
