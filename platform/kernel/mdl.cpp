/*
 * Allocates MDLs from pool and tracks their locked and mapped state in MdlFlags; the system
 * address is always the buffer's own address. Mapping an MDL that is locked but not yet mapped
 * first consumes one pending injected failure, if MmFailNextMappings armed any, and otherwise
 * succeeds.
 */
#include "platform/kernel/mdl.h"

#include <atomic>

#include "platform/kernel/bugcheck.h"
#include "platform/kernel/pool.h"

namespace tenrec::kernel {
namespace {

constexpr ULONG kMdlTag = PoolTag("Mdl ");
// The low 12 bits, a 4 KiB page. Address 0x12345 gives StartVa 0x12000 and ByteOffset 0x345, and
// MmGetMdlVirtualAddress adds them back to 0x12345.
constexpr ULONG_PTR kPageMask = 0xFFF;

std::atomic<std::uint32_t> g_failMappings{0};

// Takes one failure only if some remain. A failed compare_exchange_weak reloads remaining, so
// racing threads each decrement once and the count never wraps below zero.
bool ConsumeMappingFailure() noexcept {
    std::uint32_t remaining = g_failMappings.load(std::memory_order_relaxed);
    while (remaining != 0) {
        if (g_failMappings.compare_exchange_weak(remaining, remaining - 1)) {
            return true;
        }
    }
    return false;
}

}  // namespace

PMDL IoAllocateMdl(PVOID virtualAddress, ULONG length, BOOLEAN secondaryBuffer, BOOLEAN /*chargeQuota*/,
                   PIRP irp) noexcept {
    auto* mdl = static_cast<PMDL>(ExAllocatePool2(POOL_FLAG_NON_PAGED, sizeof(MDL), kMdlTag));
    if (mdl == nullptr) {
        return nullptr;
    }
    const auto address = reinterpret_cast<ULONG_PTR>(virtualAddress);
    mdl->Size = static_cast<CSHORT>(sizeof(MDL));
    mdl->StartVa = reinterpret_cast<PVOID>(address & ~kPageMask);
    mdl->ByteOffset = static_cast<ULONG>(address & kPageMask);
    mdl->ByteCount = length;
    if (irp != nullptr) {
        if (secondaryBuffer == FALSE) {
            irp->MdlAddress = mdl;
        } else {
            // A secondary buffer is appended by walking the Next links to the chain's end, so
            // earlier MDLs keep their order.
            PMDL* link = &irp->MdlAddress;
            while (*link != nullptr) {
                link = &(*link)->Next;
            }
            *link = mdl;
        }
    }
    return mdl;
}

void IoFreeMdl(PMDL mdl) noexcept { ExFreePoolWithTag(mdl, kMdlTag); }

void MmBuildMdlForNonPagedPool(PMDL mdl) noexcept {
    // MappedSystemVa is filled here, which lets the mapping calls return it later without marking
    // the MDL mapped.
    mdl->MdlFlags = static_cast<CSHORT>(mdl->MdlFlags | MDL_SOURCE_IS_NONPAGED_POOL);
    mdl->MappedSystemVa = MmGetMdlVirtualAddress(mdl);
}

void MmProbeAndLockPages(PMDL mdl, KPROCESSOR_MODE /*accessMode*/, LOCK_OPERATION /*operation*/) noexcept {
    mdl->MdlFlags = static_cast<CSHORT>(mdl->MdlFlags | MDL_PAGES_LOCKED);
}

void MmUnlockPages(PMDL mdl) noexcept {
    mdl->MdlFlags = static_cast<CSHORT>(mdl->MdlFlags & ~(MDL_PAGES_LOCKED | MDL_MAPPED_TO_SYSTEM_VA));
}

PVOID MmMapLockedPagesSpecifyCache(PMDL mdl, KPROCESSOR_MODE /*accessMode*/,
                                   MEMORY_CACHING_TYPE /*cacheType*/, PVOID /*requestedAddress*/,
                                   ULONG /*bugCheckOnFailure*/, MM_PAGE_PRIORITY /*priority*/) noexcept {
    if ((mdl->MdlFlags & (MDL_PAGES_LOCKED | MDL_SOURCE_IS_NONPAGED_POOL)) == 0) {
        KeBugCheckEx(DRIVER_VERIFIER_IOMANAGER_VIOLATION, "mapping an MDL whose pages are not locked",
                     reinterpret_cast<ULONG_PTR>(mdl));
    }
    // A nonpaged or already mapped MDL returns its stored address and never consumes an injected
    // failure.
    if ((mdl->MdlFlags & (MDL_MAPPED_TO_SYSTEM_VA | MDL_SOURCE_IS_NONPAGED_POOL)) != 0) {
        return mdl->MappedSystemVa;
    }
    if (ConsumeMappingFailure()) {
        return nullptr;
    }
    mdl->MappedSystemVa = MmGetMdlVirtualAddress(mdl);
    mdl->MdlFlags = static_cast<CSHORT>(mdl->MdlFlags | MDL_MAPPED_TO_SYSTEM_VA);
    return mdl->MappedSystemVa;
}

void MmUnmapLockedPages(PVOID /*baseAddress*/, PMDL mdl) noexcept {
    mdl->MdlFlags = static_cast<CSHORT>(mdl->MdlFlags & ~MDL_MAPPED_TO_SYSTEM_VA);
}

PVOID MmGetSystemAddressForMdlSafe(PMDL mdl, MM_PAGE_PRIORITY priority) noexcept {
    if ((mdl->MdlFlags & (MDL_MAPPED_TO_SYSTEM_VA | MDL_SOURCE_IS_NONPAGED_POOL)) != 0) {
        return mdl->MappedSystemVa;
    }
    return MmMapLockedPagesSpecifyCache(mdl, KernelMode, MmCached, nullptr, FALSE, priority);
}

void MmFailNextMappings(std::uint32_t count) noexcept {
    // Replaces, rather than adds to, any count still pending; a count of 0 disarms injection.
    g_failMappings.store(count, std::memory_order_relaxed);
}

}  // namespace tenrec::kernel
