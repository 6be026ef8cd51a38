#pragma once
// Answers to Plug and Play queries are pool buffers that the requester frees.

#include <string_view>

#include "platform/kernel/wdm.h"

namespace tenrec::usbsim {

/// A paged-pool copy of `text` with a terminating NUL (lists keep their own NULs); nullptr
/// when the pool is exhausted.
[[nodiscard]] kernel::PWSTR PoolString(std::u16string_view text) noexcept;

}  // namespace tenrec::usbsim
