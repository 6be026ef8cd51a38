#pragma once
// Reads and writes of a control request's block by offset. Every access is checked
// against the block's real size, so a short block never leads to a write past it.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

#include "protocol/little_endian.h"

namespace tenrec::driver {

class Block {
public:
    explicit Block(std::span<std::uint8_t> bytes) noexcept : m_bytes(bytes) {}

    template <std::unsigned_integral T>
    [[nodiscard]] T Get(std::size_t offset) const noexcept {
        if (!Fits(offset, sizeof(T))) return 0;
        return protocol::LoadLe<T>(m_bytes.data() + offset);
    }
    template <std::unsigned_integral T>
    void Put(std::size_t offset, T value) noexcept {
        if (Fits(offset, sizeof(T))) protocol::StoreLe<T>(m_bytes.data() + offset, value);
    }
    void PutBytes(std::size_t offset, const void* data, std::size_t n) noexcept {
        if (Fits(offset, n) && n != 0) std::memcpy(m_bytes.data() + offset, data, n);
    }
    void CopyOut(std::size_t offset, void* data, std::size_t n) const noexcept {
        if (Fits(offset, n) && n != 0) std::memcpy(data, m_bytes.data() + offset, n);
    }
    /// Zeroes [from, to), clipped to the block.
    void Zero(std::size_t from, std::size_t to) noexcept {
        to = std::min(to, m_bytes.size());
        if (from < to) std::memset(m_bytes.data() + from, 0, to - from);
    }
    [[nodiscard]] std::size_t Size() const noexcept { return m_bytes.size(); }
    [[nodiscard]] std::span<std::uint8_t> Bytes() const noexcept { return m_bytes; }

private:
    [[nodiscard]] bool Fits(std::size_t offset, std::size_t n) const noexcept {
        return offset <= m_bytes.size() && m_bytes.size() - offset >= n;
    }
    std::span<std::uint8_t> m_bytes;
};

}  // namespace tenrec::driver
