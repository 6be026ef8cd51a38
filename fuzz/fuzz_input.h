#pragma once
// The fuzz targets' reading of their input: little-endian numbers and byte runs taken from
// the front, zeros once the input is used up, so every input is a valid script. The seed
// writer lays its seeds out with FuzzScript in the same order.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tenrec::fuzz {

class FuzzInput {
public:
    explicit FuzzInput(std::span<const std::uint8_t> bytes) noexcept : m_bytes(bytes) {}

    [[nodiscard]] bool Empty() const noexcept { return m_bytes.empty(); }
    [[nodiscard]] std::size_t Remaining() const noexcept { return m_bytes.size(); }

    [[nodiscard]] std::uint8_t U8() noexcept { return static_cast<std::uint8_t>(Number(1)); }
    [[nodiscard]] std::uint16_t U16() noexcept { return static_cast<std::uint16_t>(Number(2)); }
    [[nodiscard]] std::uint32_t U32() noexcept { return static_cast<std::uint32_t>(Number(4)); }

    /// The next `n` bytes, fewer when the input ends first.
    [[nodiscard]] std::span<const std::uint8_t> Bytes(std::size_t n) noexcept {
        const std::size_t taken = n < m_bytes.size() ? n : m_bytes.size();
        const auto out = m_bytes.first(taken);
        m_bytes = m_bytes.subspan(taken);
        return out;
    }

    /// Everything left.
    [[nodiscard]] std::span<const std::uint8_t> Rest() noexcept { return Bytes(m_bytes.size()); }

private:
    [[nodiscard]] std::uint64_t Number(std::size_t width) noexcept {
        std::uint64_t value = 0;
        const auto bytes = Bytes(width);
        for (std::size_t i = 0; i < bytes.size(); ++i) value |= std::uint64_t{bytes[i]} << (8 * i);
        return value;
    }

    std::span<const std::uint8_t> m_bytes;
};

/// Builds an input for FuzzInput (the seeds).
class FuzzScript {
public:
    FuzzScript& U8(std::uint8_t v) { return Number(v, 1); }
    FuzzScript& U16(std::uint16_t v) { return Number(v, 2); }
    FuzzScript& U32(std::uint32_t v) { return Number(v, 4); }
    FuzzScript& Bytes(std::span<const std::uint8_t> bytes) {
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
        return *this;
    }
    [[nodiscard]] const std::vector<std::uint8_t>& Take() const noexcept { return m_bytes; }

private:
    FuzzScript& Number(std::uint64_t v, std::size_t width) {
        for (std::size_t i = 0; i < width; ++i) m_bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }

    std::vector<std::uint8_t> m_bytes;
};

}  // namespace tenrec::fuzz
