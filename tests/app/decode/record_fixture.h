#pragma once
// Assembles capture records around URB bytes for the decode suites.

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "protocol/capture_record.h"
#include "protocol/little_endian.h"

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
    protocol::PacketHeader header{};
    header.Signature = (fields.flags & protocol::RECORD_REQUEST) != 0 ? protocol::kRequestSignature
                                                                       : protocol::kCompletionSignature;
    header.RecordSize = static_cast<std::uint32_t>(protocol::kRecordOverhead + urb.size() + data.size());
    header.SequenceNo = fields.sequenceNo;
    header.Flags = fields.flags;
    header.EndpointAddress = fields.endpointAddress;
    header.PipeType = fields.pipeType;
    header.ConfigValue = fields.configValue;
    header.TimeStamp = fields.timeStamp;
    header.TransferBufferLength = fields.transferBufferLength;
    header.DataOffset = data.empty() ? 0 : static_cast<std::uint32_t>(protocol::kPacketHeaderSize + urb.size());
    header.DataLength = static_cast<std::uint32_t>(data.size());
    header.UrbSignature = protocol::kUrbSignature;

    std::vector<std::uint8_t> record(header.RecordSize);
    std::memcpy(record.data(), &header, sizeof header);
    std::memcpy(record.data() + protocol::kPacketHeaderSize, urb.data(), urb.size());
    if (!data.empty()) std::memcpy(record.data() + header.DataOffset, data.data(), data.size());
    std::uint8_t* trailer = record.data() + record.size() - protocol::kRecordTrailerSize;
    std::memcpy(trailer, protocol::kSizeMarker.data(), protocol::kSizeMarker.size());
    protocol::StoreLe<std::uint32_t>(trailer + 4, header.RecordSize);
    return record;
}

}  // namespace tenrec::decode
