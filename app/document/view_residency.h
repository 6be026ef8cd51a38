#pragma once
// Keeps what a sweep through a mapped file leaves resident bounded: the pages behind it are
// given back (they stay in the system's file cache, changes included, and come back on the
// next touch), so the process's resident size does not grow with the file it walks.

#include <cstdint>
#include <span>

namespace tenrec::document {

/// Drops the whole pages inside `range` from the process's resident set. A later read maps
/// them again from the file cache; pointers into the range stay valid. Only a hint.
void ReleaseResidentPages(std::span<const std::uint8_t> range) noexcept;

}  // namespace tenrec::document
