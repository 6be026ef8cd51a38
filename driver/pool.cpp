#include "driver/pool.h"

#include <cstdlib>

namespace tenrec::driver {

void* AllocateNonPaged(std::size_t bytes) noexcept { return std::malloc(bytes); }

void FreePool(void* p) noexcept { std::free(p); }

}  // namespace tenrec::driver
