#include "app/decode/record_view.h"

#include <algorithm>

namespace tenrec::decode {

using protocol::ByteSpan;
using protocol::kPacketHeaderSize;

namespace {

bool HasTrailer(ByteSpan record) noexcept {
    if (record.size() < protocol::kRecordOverhead) return false;
    const std::size_t at = record.size() - protocol::kRecordTrailerSize;
    return std::equal(protocol::kSizeMarker.begin(), protocol::kSizeMarker.end(),
                      record.begin() + static_cast<std::ptrdiff_t>(at)) &&
           protocol::ReadLe<std::uint32_t>(record, at + 4) == record.size();
}

}  // namespace

std::optional<RecordView> RecordView::FromBytes(ByteSpan bytes) noexcept {
    const auto header = protocol::ReadStruct<protocol::PacketHeader>(bytes, 0);
    if (!header) return std::nullopt;

    // A RecordSize below the header size is corrupt; the header is all such a record holds.
    const std::size_t recordEnd =
        std::max(kPacketHeaderSize, std::min<std::size_t>(header->RecordSize, bytes.size()));
    const ByteSpan record = bytes.first(recordEnd);

    ByteSpan urb = record.subspan(kPacketHeaderSize);
    if (const auto urbLength = protocol::ReadLe<std::uint16_t>(urb, 0)) {
        urb = urb.first(std::min<std::size_t>(*urbLength, urb.size()));
    } else {
        urb = {};
    }

    // The data ends before the trailer when the record still has one; the last record of a
    // stream cut at its end has lost its trailer and keeps data up to its cut size. Only data
    // that would reach into the trailer needs it read: a sweep then leaves the last bytes of a
    // long record untouched (they would be a cache miss of their own).
    ByteSpan data;
    if (header->DataLength != 0 && header->DataOffset >= kPacketHeaderSize) {
        const std::uint64_t dataEnd = std::uint64_t{header->DataOffset} + header->DataLength;
        const bool beforeTrailer =
            recordEnd >= protocol::kRecordTrailerSize && dataEnd <= recordEnd - protocol::kRecordTrailerSize;
        const std::size_t dataLimit =
            !beforeTrailer && HasTrailer(record) ? recordEnd - protocol::kRecordTrailerSize : recordEnd;
        if (header->DataOffset < dataLimit) {
            data = record.subspan(header->DataOffset,
                                  std::min<std::size_t>(header->DataLength, dataLimit - header->DataOffset));
        }
    }
    return RecordView(*header, record, urb, data);
}

std::optional<std::uint16_t> RecordView::UrbLength() const noexcept {
    return protocol::ReadLe<std::uint16_t>(m_record, kPacketHeaderSize);
}

}  // namespace tenrec::decode
