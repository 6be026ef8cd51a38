#include "driver/mdl_address.h"

namespace tenrec::driver {

void* MdlSystemAddress(void* mdl) noexcept {
    (void)mdl;
    return nullptr;
}

}  // namespace tenrec::driver
