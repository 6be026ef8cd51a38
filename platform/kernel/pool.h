#pragma once
// Kernel pool. Every block is counted under its tag, so tests and usbsim can
// check for leaks (blocks and bytes outstanding per tag), and allocations can be
// made to fail on purpose: the next N (optionally of one tag), every one above a
// size, or every one of a tag. Freeing a block twice, with the wrong tag, or one
// the pool never gave out is a bug check, as on Windows.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/kernel/types.h"

namespace tenrec::kernel {

enum POOL_TYPE : ULONG { NonPagedPool = 0, PagedPool = 1, NonPagedPoolNx = 512 };

using POOL_FLAGS = ULONG64;
inline constexpr POOL_FLAGS POOL_FLAG_UNINITIALIZED = 0x2;  // ExAllocatePool2 zeroes unless this is set
inline constexpr POOL_FLAGS POOL_FLAG_NON_PAGED = 0x40;
inline constexpr POOL_FLAGS POOL_FLAG_PAGED = 0x100;

/// Uninitialised memory; nullptr when the allocation fails. Paged pool needs
/// APC_LEVEL or below, non-paged pool DISPATCH_LEVEL or below.
[[nodiscard]] PVOID ExAllocatePoolWithTag(POOL_TYPE poolType, SIZE_T numberOfBytes, ULONG tag) noexcept;
/// Zeroed memory unless POOL_FLAG_UNINITIALIZED; nullptr when the allocation fails.
[[nodiscard]] PVOID ExAllocatePool2(POOL_FLAGS flags, SIZE_T numberOfBytes, ULONG tag) noexcept;
void ExFreePoolWithTag(PVOID block, ULONG tag) noexcept;
void ExFreePool(PVOID block) noexcept;

/// Per-tag accounting since the process started.
struct PoolTagUsage {
    ULONG tag = 0;
    std::int64_t blocks = 0;  // outstanding
    std::int64_t bytes = 0;   // outstanding
    std::uint64_t allocations = 0;
    std::uint64_t failures = 0;  // refused by fault injection
};

[[nodiscard]] PoolTagUsage PoolUsage(ULONG tag) noexcept;
/// Every tag seen so far.
[[nodiscard]] std::vector<PoolTagUsage> PoolUsageAll();
/// The tag as its four characters ("Filt").
[[nodiscard]] std::string PoolTagText(ULONG tag);

/// The next `count` allocations fail (only those with `tag` unless it is 0).
/// Counts across all threads.
void PoolFailNextAllocations(std::uint32_t count, ULONG tag = 0) noexcept;
/// Every allocation of more than `bytes` fails until reset.
void PoolFailAllocationsAbove(SIZE_T bytes) noexcept;
/// Every allocation with `tag` fails (or succeeds again) until reset.
void PoolFailTag(ULONG tag, bool fail) noexcept;
/// Ends all fault injection.
void PoolResetFaultInjection() noexcept;

}  // namespace tenrec::kernel
