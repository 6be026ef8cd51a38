/*
 * Maps an MDL into system space through the kernel call, and passes null through as null.
 */
#include "driver/mdl_address.h"

#include "platform/kernel/mdl.h"

namespace tenrec::driver {

void* MdlSystemAddress(void* mdl) noexcept {
    if (mdl == nullptr) return nullptr;
    return kernel::MmGetSystemAddressForMdlSafe(static_cast<kernel::PMDL>(mdl), kernel::NormalPagePriority);
}

}  // namespace tenrec::driver
