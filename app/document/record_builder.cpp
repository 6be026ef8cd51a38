/*
 * Builds one capture record into a byte vector: a header made from the caller's fields plus sizes
 * worked out from the URB and data spans, then the URB bytes, the data, and a trailer that repeats
 * the record size. BuildRecord wraps AppendRecord and returns a fresh vector, or an empty one on
 * refusal.
 */
#include "app/document/record_builder.h"

#include <array>
#include <cstring>
#include <limits>

#include "protocol/capture_record.h"
#include "protocol/little_endian.h"

namespace tenrec::document {

bool AppendRecord(std::vector<std::uint8_t>& out, const RecordFields& fields,
                  std::span<const std::uint8_t> urb, std::span<const std::uint8_t> data) {
    // The sum is done in 64 bits, so it cannot wrap before the 32-bit check; on refusal `out` is
    // untouched, because nothing has been inserted yet.
    const std::uint64_t size = std::uint64_t{protocol::kRecordOverhead} + urb.size() + data.size();
    if (size > std::numeric_limits<std::uint32_t>::max()) return false;
    const auto recordSize = static_cast<std::uint32_t>(size);
    const auto urbSize = static_cast<std::uint32_t>(urb.size());
    const auto dataLength = static_cast<std::uint32_t>(data.size());

    protocol::PacketHeader header{};
    header.Signature = fields.completion ? protocol::kCompletionSignature : protocol::kRequestSignature;
    header.RecordSize = recordSize;
    header.SequenceNo = fields.sequenceNo;
    header.Flags = fields.flags;
    header.EndpointAddress = fields.endpointAddress;
    header.PipeType = fields.pipeType;
    header.ConfigValue = fields.configValue;
    header.TimeStamp = fields.timeStamp;
    header.TransferBufferLength = fields.transferBufferLength;
    // DataOffset counts from the record's start: data follows the header and the URB, so a 20-byte
    // URB gives kPacketHeaderSize + 20.
    header.DataOffset =
        dataLength != 0 ? static_cast<std::uint32_t>(protocol::kPacketHeaderSize) + urbSize : 0;
    header.DataLength = dataLength;
    header.UrbSignature = protocol::kUrbSignature;

    std::array<std::uint8_t, sizeof header> headerBytes;
    std::memcpy(headerBytes.data(), &header, sizeof header);
    std::array<std::uint8_t, protocol::kRecordTrailerSize> trailer;
    std::memcpy(trailer.data(), protocol::kSizeMarker.data(), protocol::kSizeMarker.size());
    protocol::StoreLe<std::uint32_t>(trailer.data() + protocol::kSizeMarker.size(), recordSize);

    // One reservation for the whole record, so the four inserts below do not reallocate between
    // them.
    out.reserve(out.size() + recordSize);
    out.insert(out.end(), headerBytes.begin(), headerBytes.end());
    out.insert(out.end(), urb.begin(), urb.end());
    out.insert(out.end(), data.begin(), data.end());
    out.insert(out.end(), trailer.begin(), trailer.end());
    return true;
}

std::vector<std::uint8_t> BuildRecord(const RecordFields& fields, std::span<const std::uint8_t> urb,
                                      std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> out;
    // Empty is the refusal signal: a built record is never empty, since it always holds the
    // header.
    if (!AppendRecord(out, fields, urb, data)) return {};
    return out;
}

}  // namespace tenrec::document
