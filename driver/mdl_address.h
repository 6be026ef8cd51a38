#pragma once
// System-space address of the memory an MDL describes.

namespace tenrec::driver {

/// The MDL's mapped address when it is already mapped to system space or describes
/// non-paged pool, otherwise a kernel-mode cached mapping of its locked pages; null
/// when it cannot be mapped. `mdl` may be null.
[[nodiscard]] void* MdlSystemAddress(void* mdl) noexcept;

}  // namespace tenrec::driver
