#pragma once
// Bounds-checked reads of URB fields from the URB copy of a capture record. A field
// that does not lie wholly inside the copy reads as absent; nothing is ever read
// past the end of the bytes the view was given.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>

#include "app/decode/urb_layout.h"
#include "protocol/byte_reader.h"

namespace tenrec::decode {

/// One entry of an ISOCH_TRANSFER packet descriptor array.
struct IsoPacketDescriptor {
    std::uint32_t offset;
    std::uint32_t length;
    std::uint32_t status;

    friend bool operator==(const IsoPacketDescriptor&, const IsoPacketDescriptor&) = default;
};

namespace detail {
template <std::size_t Width>
struct UnsignedOfWidth {
    using Type = std::uint64_t;  // pointers: zero-extended in the 32-bit layout
};
template <>
struct UnsignedOfWidth<1> {
    using Type = std::uint8_t;
};
template <>
struct UnsignedOfWidth<2> {
    using Type = std::uint16_t;
};
template <>
struct UnsignedOfWidth<4> {
    using Type = std::uint32_t;
};
}  // namespace detail

/// The value type of a field: u8, u16 or u32 as in the layout table, u64 for pointers.
template <UrbField F>
using UrbFieldType =
    typename detail::UnsignedOfWidth<detail::kFieldRows[static_cast<std::size_t>(F)].width>::Type;

/// A URB copy read in one layout. Cheap to copy; does not own the bytes.
class UrbView {
public:
    /// `urb` is the URB copy as far as the record holds it (see RecordView::UrbBytes).
    UrbView(protocol::ByteSpan urb, UrbLayout layout) noexcept : m_bytes(urb), m_layout(layout) {}

    [[nodiscard]] protocol::ByteSpan Bytes() const noexcept { return m_bytes; }
    [[nodiscard]] UrbLayout Layout() const noexcept { return m_layout; }

    /// A field in its own type, or nullopt when the copy ends before the field does.
    template <UrbField F>
    [[nodiscard]] std::optional<UrbFieldType<F>> Get() const noexcept {
        const auto value = Field(F);
        if (!value) return std::nullopt;
        return static_cast<UrbFieldType<F>>(*value);
    }

    /// Any scalar field widened to 64 bits (for code that picks the field at run time).
    [[nodiscard]] std::optional<std::uint64_t> Field(UrbField field) const noexcept {
        const FieldPosition pos = UrbFieldPosition(m_layout, field);
        switch (pos.width) {
            case 1:
                return protocol::ReadLe<std::uint8_t>(m_bytes, pos.offset);
            case 2:
                return protocol::ReadLe<std::uint16_t>(m_bytes, pos.offset);
            case 4:
                return protocol::ReadLe<std::uint32_t>(m_bytes, pos.offset);
            default:
                return protocol::ReadLe<std::uint64_t>(m_bytes, pos.offset);
        }
    }

    /// The URB function code: the field every decision starts from.
    [[nodiscard]] std::optional<std::uint16_t> Function() const noexcept { return Get<UrbField::Function>(); }

    /// The 8 bytes of a control transfer's SetupPacket, in USB order.
    [[nodiscard]] std::optional<std::array<std::uint8_t, kSetupPacketSize>> SetupPacketBytes() const noexcept;

    /// Packet descriptor `i` of an isochronous transfer; nullopt when it lies beyond the copy
    /// (whatever NumberOfPackets claims).
    [[nodiscard]] std::optional<IsoPacketDescriptor> IsoPacket(std::uint32_t i) const noexcept;

    /// How many whole packet descriptors the copy holds (independent of NumberOfPackets).
    [[nodiscard]] std::uint32_t IsoPacketsHeld() const noexcept;

private:
    protocol::ByteSpan m_bytes;
    UrbLayout m_layout;
};

}  // namespace tenrec::decode
