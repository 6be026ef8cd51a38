#pragma once
// Bounded reads of a URB in memory. The URB's own Length field bounds every read:
// a field that lies past it reads as 0, so a short or malformed URB never makes the
// filter read beyond what the function driver said it handed down.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "driver/urb_layout.h"
#include "protocol/little_endian.h"

namespace tenrec::driver {

class UrbView {
public:
    /// `urb` may be null; a null URB has length 0 and every field reads as 0.
    explicit UrbView(const void* urb) noexcept : m_urb(static_cast<const std::uint8_t*>(urb)) {
        if (m_urb != nullptr) m_length = protocol::LoadLe<std::uint16_t>(m_urb + urb::kLength);
    }

    [[nodiscard]] const std::uint8_t* Bytes() const noexcept { return m_urb; }
    /// UrbLength: the URB's own length field, the number of bytes a record copies.
    [[nodiscard]] std::uint16_t Length() const noexcept { return m_length; }
    [[nodiscard]] std::uint16_t Function() const noexcept { return U16(urb::kFunction); }
    [[nodiscard]] std::uint32_t Status() const noexcept { return U32(urb::kStatus); }

    [[nodiscard]] std::uint8_t U8(std::size_t offset) const noexcept { return Load<std::uint8_t>(offset); }
    [[nodiscard]] std::uint16_t U16(std::size_t offset) const noexcept { return Load<std::uint16_t>(offset); }
    [[nodiscard]] std::uint32_t U32(std::size_t offset) const noexcept { return Load<std::uint32_t>(offset); }
    [[nodiscard]] std::uint64_t U64(std::size_t offset) const noexcept { return Load<std::uint64_t>(offset); }
    /// A pointer-sized field as an address in this address space.
    [[nodiscard]] const void* Pointer(std::size_t offset) const noexcept {
        const std::uint64_t v = U64(offset);
        const void* p;
        static_assert(sizeof p == sizeof v, "the URB layout read here is the 64-bit one");
        std::memcpy(&p, &v, sizeof p);
        return p;
    }
    /// True when [offset, offset + size) lies inside the URB.
    [[nodiscard]] bool Contains(std::size_t offset, std::size_t size) const noexcept {
        return offset <= m_length && m_length - offset >= size;
    }

private:
    template <typename T>
    [[nodiscard]] T Load(std::size_t offset) const noexcept {
        if (!Contains(offset, sizeof(T))) return 0;
        return protocol::LoadLe<T>(m_urb + offset);
    }

    const std::uint8_t* m_urb;
    std::uint16_t m_length = 0;
};

}  // namespace tenrec::driver
