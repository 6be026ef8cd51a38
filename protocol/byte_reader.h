#pragma once
// Bounds-checked reads from untrusted bytes. A read that would pass the end of
// the span yields std::nullopt (or the fallback) instead of touching memory.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <type_traits>

#include "protocol/little_endian.h"

namespace tenrec::protocol {

using ByteSpan = std::span<const std::uint8_t>;

/// Unsigned integer at `offset`, or nullopt when it does not lie wholly inside `bytes`.
template <std::unsigned_integral T>
[[nodiscard]] inline std::optional<T> ReadLe(ByteSpan bytes, std::size_t offset) noexcept {
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return std::nullopt;
    return LoadLe<T>(bytes.data() + offset);
}

/// A packed wire struct copied out of `bytes` at `offset`, or nullopt when it does not fit.
template <typename T>
requires std::is_trivially_copyable_v<T>
[[nodiscard]] inline std::optional<T> ReadStruct(ByteSpan bytes, std::size_t offset) noexcept {
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return std::nullopt;
    T v;
    std::memcpy(&v, bytes.data() + offset, sizeof v);
    return v;
}

/// Sequential reader: each read advances the cursor; a read past the end fails and
/// leaves the cursor where it was.
class ByteReader {
public:
    explicit ByteReader(ByteSpan bytes) noexcept : m_bytes(bytes) {}

    [[nodiscard]] std::size_t Offset() const noexcept { return m_offset; }
    [[nodiscard]] std::size_t Remaining() const noexcept { return m_bytes.size() - m_offset; }

    [[nodiscard]] bool Seek(std::size_t offset) noexcept {
        if (offset > m_bytes.size()) return false;
        m_offset = offset;
        return true;
    }

    [[nodiscard]] bool Skip(std::size_t n) noexcept {
        if (n > Remaining()) return false;
        m_offset += n;
        return true;
    }

    template <std::unsigned_integral T>
    [[nodiscard]] std::optional<T> Read() noexcept {
        auto v = ReadLe<T>(m_bytes, m_offset);
        if (v) m_offset += sizeof(T);
        return v;
    }

    /// The next `n` bytes, or nullopt when fewer remain.
    [[nodiscard]] std::optional<ByteSpan> Take(std::size_t n) noexcept {
        if (n > Remaining()) return std::nullopt;
        ByteSpan s = m_bytes.subspan(m_offset, n);
        m_offset += n;
        return s;
    }

private:
    ByteSpan m_bytes;
    std::size_t m_offset = 0;
};

}  // namespace tenrec::protocol
