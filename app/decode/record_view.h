#pragma once
// A capture record read in place: its header, the URB copy and the transfer data,
// each bounded by what the record claims and by the bytes actually at hand (the last
// record of a stream may be cut anywhere).

#include <cstdint>
#include <optional>

#include "app/decode/urb_layout.h"
#include "app/decode/urb_view.h"
#include "protocol/byte_reader.h"
#include "protocol/capture_record.h"

namespace tenrec::decode {

class RecordView {
public:
    /// A view of the record that starts at `bytes[0]`; nullopt when fewer than the 44
    /// header bytes are there. Signatures are not checked: the stream walker has done that.
    [[nodiscard]] static std::optional<RecordView> FromBytes(protocol::ByteSpan bytes) noexcept;

    [[nodiscard]] const protocol::PacketHeader& Header() const noexcept { return m_header; }
    [[nodiscard]] std::uint16_t Flags() const noexcept { return m_header.Flags; }
    /// True when every bit of `mask` is set in Flags.
    [[nodiscard]] bool HasFlags(std::uint16_t mask) const noexcept { return (m_header.Flags & mask) == mask; }

    /// The record's bytes: RecordSize bytes, or fewer when the record is cut short.
    [[nodiscard]] protocol::ByteSpan Bytes() const noexcept { return m_record; }

    /// The URB's own Length field (the declared size of the URB copy), when the record holds it.
    [[nodiscard]] std::optional<std::uint16_t> UrbLength() const noexcept;

    /// The URB copy: min(Length, RecordSize - 44, bytes at hand - 44) bytes from offset 44.
    [[nodiscard]] protocol::ByteSpan UrbBytes() const noexcept { return m_urb; }

    /// The URB copy read in `layout`.
    [[nodiscard]] UrbView Urb(UrbLayout layout) const noexcept { return UrbView(m_urb, layout); }

    /// The transfer data: DataLength bytes from DataOffset, cut at the record's trailer (at its
    /// end when a cut record has lost it) or at the end of the bytes at hand; empty when DataLength is 0 or
    /// DataOffset lies inside the header or beyond the record.
    [[nodiscard]] protocol::ByteSpan Data() const noexcept { return m_data; }

private:
    RecordView(const protocol::PacketHeader& header, protocol::ByteSpan record, protocol::ByteSpan urb,
               protocol::ByteSpan data) noexcept
        : m_header(header), m_record(record), m_urb(urb), m_data(data) {}

    protocol::PacketHeader m_header;
    protocol::ByteSpan m_record;
    protocol::ByteSpan m_urb;
    protocol::ByteSpan m_data;
};

}  // namespace tenrec::decode
