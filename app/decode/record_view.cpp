#include "app/decode/record_view.h"

#include <algorithm>

namespace tenrec::decode {

using protocol::ByteSpan;
using protocol::kPacketHeaderSize;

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

    // The data ends before the trailer at the latest, or where the bytes at hand end.
    const std::size_t dataLimit =
        header->RecordSize >= protocol::kRecordOverhead
            ? std::min<std::size_t>(header->RecordSize - protocol::kRecordTrailerSize, recordEnd)
            : kPacketHeaderSize;
    ByteSpan data;
    if (header->DataLength != 0 && header->DataOffset != 0 && header->DataOffset < dataLimit) {
        data = record.subspan(header->DataOffset,
                              std::min<std::size_t>(header->DataLength, dataLimit - header->DataOffset));
    }
    return RecordView(*header, record, urb, data);
}

std::optional<std::uint16_t> RecordView::UrbLength() const noexcept {
    return protocol::ReadLe<std::uint16_t>(m_record, kPacketHeaderSize);
}

}  // namespace tenrec::decode
