/*
 * Out-of-line reads of a UrbView: the setup packet, one isochronous packet descriptor, and the
 * count of whole descriptors held. IsoPacket checks its index against IsoPacketsHeld, so a
 * descriptor is read only when the copy contains all of it.
 */
#include "app/decode/urb_view.h"

#include <algorithm>
#include <limits>

namespace tenrec::decode {

std::optional<std::array<std::uint8_t, kSetupPacketSize>> UrbView::SetupPacketBytes() const noexcept {
    const std::size_t offset = SetupPacketOffset(m_layout);
    // Testing offset first keeps size - offset from wrapping when the copy ends before the setup
    // packet starts.
    if (offset > m_bytes.size() || m_bytes.size() - offset < kSetupPacketSize) return std::nullopt;
    std::array<std::uint8_t, kSetupPacketSize> bytes{};
    std::copy_n(m_bytes.begin() + static_cast<std::ptrdiff_t>(offset), kSetupPacketSize, bytes.begin());
    return bytes;
}

std::optional<IsoPacketDescriptor> UrbView::IsoPacket(std::uint32_t i) const noexcept {
    if (i >= IsoPacketsHeld()) return std::nullopt;
    protocol::ByteReader reader(m_bytes);
    if (!reader.Seek(IsoPacketArrayOffset(m_layout) + std::size_t{i} * kIsoPacketDescriptorSize)) {
        return std::nullopt;
    }
    const auto offset = reader.Read<std::uint32_t>();
    const auto length = reader.Read<std::uint32_t>();
    const auto status = reader.Read<std::uint32_t>();
    if (!offset || !length || !status) return std::nullopt;
    return IsoPacketDescriptor{*offset, *length, *status};
}

std::uint32_t UrbView::IsoPacketsHeld() const noexcept {
    const std::size_t start = IsoPacketArrayOffset(m_layout);
    if (m_bytes.size() <= start) return 0;
    // The division drops a trailing partial descriptor. The count is capped so it fits the 32-bit
    // return type.
    const std::size_t held = (m_bytes.size() - start) / kIsoPacketDescriptorSize;
    return static_cast<std::uint32_t>(std::min<std::size_t>(held, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace tenrec::decode
