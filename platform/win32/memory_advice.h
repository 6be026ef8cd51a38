#pragma once
// Advice to the memory manager about mapped pages the process has finished with.

#include <cstdint>
#include <span>

namespace tenrec::win32 {

/// Drops the whole pages inside `range` from the process's resident set, as
/// DiscardVirtualMemory does. Over a shared file view only the process's mapping of them
/// goes: the file's data, changes included, stays in the system's cache and a later touch
/// maps it again. Over private memory the contents are lost. Pages the range covers only in
/// part stay. Only a hint: false when the system refused it.
bool DiscardVirtualMemory(std::span<const std::uint8_t> range) noexcept;

}  // namespace tenrec::win32
