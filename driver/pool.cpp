/*
 * Allocates and frees non-paged pool under the driver's single tag; freeing null does nothing.
 */
#include "driver/pool.h"

#include "platform/kernel/pool.h"

namespace tenrec::driver {

void* AllocateNonPaged(std::size_t bytes) noexcept {
    return kernel::ExAllocatePoolWithTag(kernel::NonPagedPool, bytes, kPoolTag);
}

void FreePool(void* p) noexcept {
    if (p != nullptr) kernel::ExFreePoolWithTag(p, kPoolTag);
}

}  // namespace tenrec::driver
