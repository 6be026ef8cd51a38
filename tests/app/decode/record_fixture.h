#pragma once
// Assembles capture records around URB bytes for the decode suites.

#include <cstdint>
#include <span>
#include <vector>

#include "app/document/record_builder.h"
#include "protocol/capture_record.h"

namespace tenrec::decode {

struct RecordFields {
    std::uint16_t flags = protocol::kCompletionBaseFlags;
    std::uint32_t sequenceNo = 1;
    std::uint8_t endpointAddress = 0;
    std::uint8_t pipeType = 0;
    std::uint32_t configValue = 0;
    std::uint64_t timeStamp = 0;
    std::uint32_t transferBufferLength = 0;
};

/// Header, URB copy, data and trailer, with RecordSize, DataOffset and DataLength filled in.
inline std::vector<std::uint8_t> MakeRecord(const RecordFields& fields, std::span<const std::uint8_t> urb,
                                            std::span<const std::uint8_t> data = {}) {
    document::RecordFields built;
    built.completion = (fields.flags & protocol::RECORD_REQUEST) == 0;
    built.sequenceNo = fields.sequenceNo;
    built.flags = fields.flags;
    built.endpointAddress = fields.endpointAddress;
    built.pipeType = fields.pipeType;
    built.configValue = fields.configValue;
    built.timeStamp = fields.timeStamp;
    built.transferBufferLength = fields.transferBufferLength;
    return document::BuildRecord(built, urb, data);
}

}  // namespace tenrec::decode
