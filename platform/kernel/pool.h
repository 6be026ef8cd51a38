#pragma once
// Kernel pool. Every block is counted under its tag, so tests and usbsim can
// check for leaks (blocks and bytes outstanding per tag), and allocations can be
// made to fail on purpose: the next N (optionally of one tag), every one above a
// size, or every one of a tag. Non-paged pool is limited as on a real system: an
// allocation that would take the bytes of all live non-paged blocks past the limit
// fails. Freeing a block twice, with the wrong tag, or one the pool never gave out
// is a bug check, as on Windows.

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
    std::uint64_t failures = 0;  // refused by fault injection or the non-paged limit
};

[[nodiscard]] PoolTagUsage PoolUsage(ULONG tag) noexcept;
/// Every tag seen so far.
[[nodiscard]] std::vector<PoolTagUsage> PoolUsageAll();
/// The tag as its four characters ("Filt").
[[nodiscard]] std::string PoolTagText(ULONG tag);

/// Non-paged pool as a whole: what a host watches to see that it stays within its memory.
struct NonPagedPoolStats {
    SIZE_T limit = 0;           // bytes all live non-paged blocks may take together
    SIZE_T inUse = 0;           // bytes of the live non-paged blocks
    SIZE_T peak = 0;            // highest inUse since the process started (or the last reset of the peak)
    std::uint64_t refused = 0;  // allocations refused because they would pass the limit
};

/// The default limit: this share of physical memory, as a system sizes its non-paged pool
/// from the memory it has; the rest stays for the programs around the virtual host.
inline constexpr std::uint64_t kDefaultNonPagedShareDivisor = 8;

[[nodiscard]] NonPagedPoolStats NonPagedPoolUsage() noexcept;
/// Sets the non-paged limit in bytes; 0 restores the default. Blocks already live stay;
/// the limit applies to the allocations that follow.
void PoolSetNonPagedLimit(SIZE_T bytes) noexcept;
/// Starts the peak again from what is in use now.
void PoolResetNonPagedPeak() noexcept;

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
