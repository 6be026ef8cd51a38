#pragma once
// Assembles capture records around URB bytes for the decode suites.

#include <array>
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
    header.DataOffset =
        data.empty() ? 0 : static_cast<std::uint32_t>(protocol::kPacketHeaderSize + urb.size());
    header.DataLength = static_cast<std::uint32_t>(data.size());
    header.UrbSignature = protocol::kUrbSignature;

    std::array<std::uint8_t, sizeof header> headerBytes{};
    std::memcpy(headerBytes.data(), &header, sizeof header);
    std::array<std::uint8_t, 4> size{};
    protocol::StoreLe<std::uint32_t>(size.data(), header.RecordSize);

    // Byte by byte: GCC 12 at -O3 misreads the bounds of bulk copies into a fresh vector.
    std::vector<std::uint8_t> record;
    record.reserve(header.RecordSize);
    const auto append = [&record](const auto& bytes) {
        for (const auto b : bytes) record.push_back(static_cast<std::uint8_t>(b));
    };
    append(headerBytes);
    append(urb);
    append(data);
    append(protocol::kSizeMarker);
    append(size);
    return record;
}

}  // namespace tenrec::decode
