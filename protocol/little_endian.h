#pragma once
// Little-endian loads and stores at any alignment. Every wire and file format of
// the system is little-endian and unaligned, so these are the only way bytes
// become integers.

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tenrec::protocol {

static_assert(std::endian::native == std::endian::little,
              "the packed wire structs in protocol/ assume a little-endian host");

template <std::unsigned_integral T>
[[nodiscard]] inline T LoadLe(const void* p) noexcept {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <std::unsigned_integral T>
inline void StoreLe(void* p, T v) noexcept {
    std::memcpy(p, &v, sizeof v);
}

}  // namespace tenrec::protocol
