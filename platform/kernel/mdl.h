#pragma once
// Memory descriptor lists. Memory is never paged out here, so "locking" and
// "mapping" only track state: a system address is the buffer's own address.
// Mapping an MDL that is not yet mapped (pages locked by MmProbeAndLockPages,
// as for a METHOD_OUT_DIRECT output buffer) can be made to fail for tests.

#include <cstdint>

#include "platform/kernel/irp.h"
#include "platform/kernel/types.h"

namespace tenrec::kernel {

inline constexpr CSHORT MDL_MAPPED_TO_SYSTEM_VA = 0x0001;
inline constexpr CSHORT MDL_PAGES_LOCKED = 0x0002;
inline constexpr CSHORT MDL_SOURCE_IS_NONPAGED_POOL = 0x0004;

struct MDL {
    MDL* Next;
    CSHORT Size;
    CSHORT MdlFlags;
    PVOID MappedSystemVa;
    PVOID StartVa;  // page-aligned start of the buffer
    ULONG ByteCount;
    ULONG ByteOffset;  // of the buffer within its first page
};

enum MEMORY_CACHING_TYPE : ULONG { MmNonCached = 0, MmCached = 1, MmWriteCombined = 2 };
enum LOCK_OPERATION : ULONG { IoReadAccess = 0, IoWriteAccess = 1, IoModifyAccess = 2 };
using MM_PAGE_PRIORITY = ULONG;
inline constexpr MM_PAGE_PRIORITY LowPagePriority = 0;
inline constexpr MM_PAGE_PRIORITY NormalPagePriority = 16;
inline constexpr MM_PAGE_PRIORITY HighPagePriority = 32;
inline constexpr MM_PAGE_PRIORITY MdlMappingNoExecute = 0x40000000;

/// An MDL (pool tag "Mdl ") describing `length` bytes at `virtualAddress`; nullptr when out of
/// memory. With an IRP it becomes Irp->MdlAddress, or is chained behind it when `secondaryBuffer`.
[[nodiscard]] PMDL IoAllocateMdl(PVOID virtualAddress, ULONG length, BOOLEAN secondaryBuffer,
                                 BOOLEAN chargeQuota, PIRP irp) noexcept;
void IoFreeMdl(PMDL mdl) noexcept;

/// Marks the MDL as describing non-paged memory, mapped at its own address.
void MmBuildMdlForNonPagedPool(PMDL mdl) noexcept;
void MmProbeAndLockPages(PMDL mdl, KPROCESSOR_MODE accessMode, LOCK_OPERATION operation) noexcept;
void MmUnlockPages(PMDL mdl) noexcept;

/// The system address of a locked MDL; nullptr when mapping fails. Mapping MDL pages that are
/// neither locked nor non-paged is a bug check.
[[nodiscard]] PVOID MmMapLockedPagesSpecifyCache(PMDL mdl, KPROCESSOR_MODE accessMode,
                                                 MEMORY_CACHING_TYPE cacheType, PVOID requestedAddress,
                                                 ULONG bugCheckOnFailure, MM_PAGE_PRIORITY priority) noexcept;
void MmUnmapLockedPages(PVOID baseAddress, PMDL mdl) noexcept;
/// The mapped address when there is one, else MmMapLockedPagesSpecifyCache (may be nullptr).
[[nodiscard]] PVOID MmGetSystemAddressForMdlSafe(PMDL mdl, MM_PAGE_PRIORITY priority) noexcept;

[[nodiscard]] inline PVOID MmGetMdlVirtualAddress(const MDL* mdl) noexcept {
    return static_cast<std::uint8_t*>(mdl->StartVa) + mdl->ByteOffset;
}
[[nodiscard]] inline ULONG MmGetMdlByteCount(const MDL* mdl) noexcept { return mdl->ByteCount; }

/// The next `count` mappings of unmapped MDLs fail (all threads).
void MmFailNextMappings(std::uint32_t count) noexcept;

}  // namespace tenrec::kernel
