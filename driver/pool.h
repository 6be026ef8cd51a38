#pragma once
// Non-paged pool for the driver's allocations, tagged "Filt".

#include <cstddef>
#include <cstdint>

namespace tenrec::driver {

/// Pool tag "Filt" as the pool stores it (the bytes 'F','i','l','t' in memory order).
inline constexpr std::uint32_t kPoolTag = 0x746C6946;

/// Non-paged pool memory, or null when the pool refuses.
[[nodiscard]] void* AllocateNonPaged(std::size_t bytes) noexcept;
void FreePool(void* p) noexcept;

}  // namespace tenrec::driver
