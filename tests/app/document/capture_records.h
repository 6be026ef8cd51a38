#pragma once
// Records of the kinds the document's filter and walks tell apart: control requests
// without pipe information, bulk and interrupt transfers on an endpoint, and the
// Bulk-Only wrappers (CBW, CSW) with their data stages.

#include <cstdint>
#include <vector>

#include "app/decode/urb_function_codes.h"
#include "protocol/capture_record.h"
#include "protocol/little_endian.h"
#include "tests/support/record_file_builder.h"

namespace tenrec::document::testing {

using test_support::ByteVector;

inline constexpr std::uint16_t kBulkUrbSize = 128;

inline test_support::RecordOptions OnEndpoint(std::uint8_t address, std::uint8_t pipeType = 2,
                                              std::uint16_t extraFlags = 0) {
    test_support::RecordOptions options;
    options.pipeKnown = true;
    options.endpointAddress = address;
    options.pipeType = pipeType;
    options.extraFlags = extraFlags;
    return options;
}

/// A bulk (or interrupt) transfer record on `endpoint`.
inline ByteVector Bulk(bool completion, std::uint32_t seq, std::uint8_t endpoint, const ByteVector& data = {},
                       std::uint8_t pipeType = 2) {
    const ByteVector urb =
        test_support::PlainUrb(kBulkUrbSize, decode::URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER);
    const auto options = OnEndpoint(endpoint, pipeType);
    return completion ? test_support::CompletionRecord(seq, urb, data, options)
                      : test_support::RequestRecord(seq, urb, data, options);
}

/// A control request on the default pipe, recorded without pipe information.
inline ByteVector Control(bool completion, std::uint32_t seq,
                          std::uint16_t function = decode::URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE,
                          const ByteVector& data = {}) {
    const ByteVector urb = test_support::PlainUrb(kBulkUrbSize, function);
    return completion ? test_support::CompletionRecord(seq, urb, data)
                      : test_support::RequestRecord(seq, urb, data);
}

/// A CBW request record for `lun` carrying the command block `cdb` (at most 16 bytes).
inline ByteVector Cbw(std::uint32_t seq, std::uint8_t lun, const ByteVector& cdb = {0x03, 0, 0, 0, 18, 0},
                      std::uint32_t dataLength = 18) {
    ByteVector block(31, 0);
    protocol::StoreLe<std::uint32_t>(block.data(), 0x43425355);  // "USBC"
    protocol::StoreLe<std::uint32_t>(block.data() + 4, seq);
    protocol::StoreLe<std::uint32_t>(block.data() + 8, dataLength);
    block[12] = 0x80;
    block[13] = lun;
    block[14] = static_cast<std::uint8_t>(cdb.size());
    for (std::size_t i = 0; i < cdb.size() && i < 16; ++i) block[15 + i] = cdb[i];
    return Bulk(false, seq, 0x02, block);
}

/// The CSW completion record with `status`.
inline ByteVector Csw(std::uint32_t seq, std::uint8_t status = 0) {
    ByteVector block(13, 0);
    protocol::StoreLe<std::uint32_t>(block.data(), 0x53425355);  // "USBS"
    protocol::StoreLe<std::uint32_t>(block.data() + 4, seq);
    block[12] = status;
    return Bulk(true, seq, 0x81, block);
}

/// Fixed-format sense data of `length` bytes (at least 14) with key, ASC and ASCQ.
inline ByteVector SenseData(std::size_t length, std::uint8_t key, std::uint8_t asc, std::uint8_t ascq) {
    ByteVector sense(length, 0);
    sense[0] = 0x70;
    sense[2] = static_cast<std::uint8_t>(0xF0 | key);  // the upper bits are not the key
    sense[12] = asc;
    sense[13] = ascq;
    return sense;
}

}  // namespace tenrec::document::testing
