#pragma once
// Non-paged pool for the driver's allocations, tagged "Filt".

#include <cstddef>

#include "platform/kernel/types.h"

namespace tenrec::driver {

inline constexpr kernel::ULONG kPoolTag = kernel::PoolTag("Filt");

/// Non-paged pool memory (uninitialised), or null when the pool refuses.
[[nodiscard]] void* AllocateNonPaged(std::size_t bytes) noexcept;
/// Frees memory from AllocateNonPaged; null is ignored.
void FreePool(void* p) noexcept;

}  // namespace tenrec::driver
