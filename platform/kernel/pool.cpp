/*
 * Implements kernel pool on the C heap: each block is a 16-byte header (tag, state marker, size)
 * followed by the caller's bytes, and callers get the address just past the header. Every
 * allocation and free updates the tag's slot in a fixed, lock-free table that the usage queries
 * read. Allocation checks injected failures, then reserves non-paged bytes against a global limit
 * before calling the heap. Free validates the header, updates the counts, frees the memory and
 * only then releases the reservation.
 */
#include "platform/kernel/pool.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/kernel/bugcheck.h"
#include "platform/kernel/irql.h"

namespace tenrec::kernel {
namespace {

// Each block carries this header in front of the caller's bytes; 16 bytes keep
// the caller's memory 16-byte aligned, as Windows pool on x64.
struct BlockHeader {
    ULONG tag;
    ULONG magic;
    SIZE_T size;
};
// Fails the build if the header stops being 16 bytes, which would break the alignment of the
// caller's memory.
static_assert(sizeof(BlockHeader) == 16);

constexpr ULONG kLiveMagic = 0x6C6F6F50;          // "Pool", paged
constexpr ULONG kLiveNonPagedMagic = 0x4E6F6F50;  // "PooN", counted against the non-paged limit
constexpr ULONG kFreedMagic = 0x65657246;         // "Free"

struct TagSlot {
    std::atomic<ULONG> tag{0};
    std::atomic<bool> used{false};
    std::atomic<std::int64_t> blocks{0};
    std::atomic<std::int64_t> bytes{0};
    std::atomic<std::uint64_t> allocations{0};
    std::atomic<std::uint64_t> failures{0};
    std::atomic<bool> failAll{false};
};

// Open addressing over a fixed table keeps the hot path free of locks; a driver
// uses a handful of tags, so 256 slots never fill (the last slot takes the rest).
constexpr std::size_t kSlotCount = 256;
std::array<TagSlot, kSlotCount> g_slots;

std::atomic<std::uint32_t> g_failNextCount{0};
std::atomic<ULONG> g_failNextTag{0};
std::atomic<SIZE_T> g_failAbove{std::numeric_limits<SIZE_T>::max()};

// Physical memory divided by kDefaultNonPagedShareDivisor, so 16 GiB of RAM gives 2 GiB; 1 GiB
// when sysconf cannot report either figure.
SIZE_T DefaultNonPagedLimit() noexcept {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return SIZE_T{1} << 30;  // unknown memory: 1 GiB
    return static_cast<SIZE_T>(pages) * static_cast<SIZE_T>(pageSize) / kDefaultNonPagedShareDivisor;
}

// Reserved before the memory is taken, released after it is given back, so the bytes of
// live non-paged blocks never pass the limit, whatever the threads do.
std::atomic<SIZE_T> g_nonPagedLimit{0};  // 0 until first used: then the default
std::atomic<SIZE_T> g_nonPagedInUse{0};
std::atomic<SIZE_T> g_nonPagedPeak{0};
std::atomic<std::uint64_t> g_nonPagedRefused{0};

// The limit is constant-initialised (0), so allocations during static initialisation
// find the default too.
SIZE_T NonPagedLimit() noexcept {
    SIZE_T limit = g_nonPagedLimit.load(std::memory_order_relaxed);
    if (limit != 0) return limit;
    // On first use the default is installed by compare-exchange. If another thread stored first,
    // the exchange fails, `expected` holds that value, and all callers return the same limit.
    SIZE_T expected = 0;
    limit = DefaultNonPagedLimit();
    return g_nonPagedLimit.compare_exchange_strong(expected, limit, std::memory_order_relaxed) ? limit
                                                                                               : expected;
}

bool ReserveNonPaged(SIZE_T size) noexcept {
    const SIZE_T limit = NonPagedLimit();
    SIZE_T used = g_nonPagedInUse.load(std::memory_order_relaxed);
    do {
        // Compared as `used > limit - size` so nothing overflows: limit 100, used 60, size 50
        // gives 60 > 50, which is refused. A failed exchange reloads `used` and the check runs
        // again.
        if (size > limit || used > limit - size) {
            g_nonPagedRefused.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
    } while (!g_nonPagedInUse.compare_exchange_weak(used, used + size, std::memory_order_relaxed));
    // The peak is raised after the reservation, to the total this call produced, unless another
    // thread already recorded one as high.
    SIZE_T peak = g_nonPagedPeak.load(std::memory_order_relaxed);
    while (used + size > peak &&
           !g_nonPagedPeak.compare_exchange_weak(peak, used + size, std::memory_order_relaxed)) {
    }
    return true;
}

void ReleaseNonPaged(SIZE_T size) noexcept { g_nonPagedInUse.fetch_sub(size, std::memory_order_relaxed); }

// Linear probing over the first 255 slots, starting from a hash of the tag. The last slot is never
// probed; it takes tag 0 and any tag that finds the table full. Claimed slots are never released.
TagSlot& SlotOf(ULONG tag) noexcept {
    if (tag == 0) {
        return g_slots[kSlotCount - 1];  // 0 marks a free slot; untagged blocks share the last one
    }
    std::size_t index = (tag * 2654435761u) % (kSlotCount - 1);
    for (std::size_t probe = 0; probe < kSlotCount - 1; ++probe) {
        TagSlot& slot = g_slots[index];
        if (slot.used.load(std::memory_order_acquire) && slot.tag.load(std::memory_order_relaxed) == tag) {
            return slot;
        }
        if (!slot.used.load(std::memory_order_acquire)) {
            ULONG expected = 0;
            // Claim the slot: the tag word is written before `used` is published.
            if (slot.tag.compare_exchange_strong(expected, tag) || expected == tag) {
                slot.used.store(true, std::memory_order_release);
                return slot;
            }
        }
        index = (index + 1) % (kSlotCount - 1);
    }
    return g_slots[kSlotCount - 1];
}

bool ConsumeFailNext(ULONG tag) noexcept {
    const ULONG filter = g_failNextTag.load(std::memory_order_relaxed);
    if (filter != 0 && filter != tag) {
        return false;
    }
    // Filter 0 matches any tag. The compare-exchange loop lets exactly `count` allocations fail
    // across threads, retrying with the reloaded value.
    std::uint32_t remaining = g_failNextCount.load(std::memory_order_relaxed);
    while (remaining != 0) {
        if (g_failNextCount.compare_exchange_weak(remaining, remaining - 1)) {
            return true;
        }
    }
    return false;
}

bool InjectedFailure(TagSlot& slot, SIZE_T size, ULONG tag) noexcept {
    // Because of the short-circuit order, a failing tag or an oversized request does not use up a
    // fail-next count.
    return slot.failAll.load(std::memory_order_relaxed) ||
           size > g_failAbove.load(std::memory_order_relaxed) || ConsumeFailNext(tag);
}

PVOID Allocate(bool paged, SIZE_T size, ULONG tag, bool zero) noexcept {
    CheckIrqlAtMost(paged ? APC_LEVEL : DISPATCH_LEVEL, "pool allocation at too high a level");
    TagSlot& slot = SlotOf(tag);
    // Injected failures come before the reservation so they never touch the non-paged totals. The
    // second test keeps size plus header from wrapping.
    if (InjectedFailure(slot, size, tag) || size > std::numeric_limits<SIZE_T>::max() - sizeof(BlockHeader) ||
        (!paged && !ReserveNonPaged(size))) {
        slot.failures.fetch_add(1, std::memory_order_relaxed);
        return nullptr;
    }
    void* raw = zero ? std::calloc(1, sizeof(BlockHeader) + size) : std::malloc(sizeof(BlockHeader) + size);
    if (raw == nullptr) {
        // The reservation precedes the heap call, so it is handed back when the heap fails.
        if (!paged) ReleaseNonPaged(size);
        slot.failures.fetch_add(1, std::memory_order_relaxed);
        return nullptr;
    }
    auto* header = static_cast<BlockHeader*>(raw);
    header->tag = tag;
    header->magic = paged ? kLiveMagic : kLiveNonPagedMagic;
    header->size = size;
    slot.blocks.fetch_add(1, std::memory_order_relaxed);
    slot.bytes.fetch_add(static_cast<std::int64_t>(size), std::memory_order_relaxed);
    slot.allocations.fetch_add(1, std::memory_order_relaxed);
    return header + 1;
}

void Free(PVOID block, const ULONG* expectedTag) noexcept {
    if (block == nullptr) {
        KeBugCheckEx(BAD_POOL_CALLER, "freeing a null pool block");
    }
    CheckIrqlAtMost(DISPATCH_LEVEL, "pool free above DISPATCH_LEVEL");
    auto* header = static_cast<BlockHeader*>(block) - 1;
    if (header->magic == kFreedMagic) {
        KeBugCheckEx(BAD_POOL_CALLER, "pool block freed twice", reinterpret_cast<ULONG_PTR>(block));
    }
    if (header->magic != kLiveMagic && header->magic != kLiveNonPagedMagic) {
        KeBugCheckEx(BAD_POOL_CALLER, "freeing memory that is not a pool block",
                     reinterpret_cast<ULONG_PTR>(block));
    }
    if (expectedTag != nullptr && *expectedTag != header->tag) {
        KeBugCheckEx(BAD_POOL_CALLER, "pool block freed with the wrong tag", header->tag, *expectedTag);
    }
    TagSlot& slot = SlotOf(header->tag);
    slot.blocks.fetch_sub(1, std::memory_order_relaxed);
    slot.bytes.fetch_sub(static_cast<std::int64_t>(header->size), std::memory_order_relaxed);
    const bool nonPaged = header->magic == kLiveNonPagedMagic;
    // Marker and size are read before std::free, because the header is gone afterwards. Releasing
    // the reservation last keeps in-use bytes at or above the live total.
    const SIZE_T size = header->size;
    header->magic = kFreedMagic;
    std::free(header);
    if (nonPaged) ReleaseNonPaged(size);
}

PoolTagUsage UsageOf(const TagSlot& slot) noexcept {
    PoolTagUsage usage;
    usage.tag = slot.tag.load(std::memory_order_relaxed);
    usage.blocks = slot.blocks.load(std::memory_order_relaxed);
    usage.bytes = slot.bytes.load(std::memory_order_relaxed);
    usage.allocations = slot.allocations.load(std::memory_order_relaxed);
    usage.failures = slot.failures.load(std::memory_order_relaxed);
    return usage;
}

}  // namespace

PVOID ExAllocatePoolWithTag(POOL_TYPE poolType, SIZE_T numberOfBytes, ULONG tag) noexcept {
    // Every type but PagedPool, NonPagedPoolNx included, is charged to the non-paged limit.
    return Allocate(poolType == PagedPool, numberOfBytes, tag, false);
}

PVOID ExAllocatePool2(POOL_FLAGS flags, SIZE_T numberOfBytes, ULONG tag) noexcept {
    // Flags without POOL_FLAG_PAGED, even with no pool bit set, give non-paged pool.
    return Allocate((flags & POOL_FLAG_PAGED) != 0, numberOfBytes, tag,
                    (flags & POOL_FLAG_UNINITIALIZED) == 0);
}

void ExFreePoolWithTag(PVOID block, ULONG tag) noexcept { Free(block, &tag); }

void ExFreePool(PVOID block) noexcept { Free(block, nullptr); }

PoolTagUsage PoolUsage(ULONG tag) noexcept {
    // SlotOf claims a slot for an unseen tag, so a query makes that tag appear in PoolUsageAll.
    // The tag is written back because a full table maps it to the shared last slot.
    PoolTagUsage usage = UsageOf(SlotOf(tag));
    usage.tag = tag;
    return usage;
}

std::vector<PoolTagUsage> PoolUsageAll() {
    std::vector<PoolTagUsage> all;
    // The last slot is never marked used, so untagged blocks are missing here; PoolUsage(0)
    // reports them.
    for (const TagSlot& slot : g_slots) {
        if (slot.used.load(std::memory_order_acquire)) {
            all.push_back(UsageOf(slot));
        }
    }
    return all;
}

std::string PoolTagText(ULONG tag) {
    std::string text(4, ' ');
    for (std::size_t i = 0; i < 4; ++i) {
        // The low byte is the first character; non-printable bytes show as '.'.
        const auto c = static_cast<char>((tag >> (8 * i)) & 0xFF);
        text[i] = (c >= 32 && c < 127) ? c : '.';
    }
    return text;
}

NonPagedPoolStats NonPagedPoolUsage() noexcept {
    NonPagedPoolStats stats;
    stats.limit = NonPagedLimit();
    stats.inUse = g_nonPagedInUse.load(std::memory_order_relaxed);
    stats.peak = g_nonPagedPeak.load(std::memory_order_relaxed);
    stats.refused = g_nonPagedRefused.load(std::memory_order_relaxed);
    return stats;
}

void PoolSetNonPagedLimit(SIZE_T bytes) noexcept {
    // Blocks already above a lowered limit stay live, and further non-paged allocations fail until
    // enough is freed.
    g_nonPagedLimit.store(bytes != 0 ? bytes : DefaultNonPagedLimit(), std::memory_order_relaxed);
}

void PoolResetNonPagedPeak() noexcept {
    g_nonPagedPeak.store(g_nonPagedInUse.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

void PoolFailNextAllocations(std::uint32_t count, ULONG tag) noexcept {
    g_failNextTag.store(tag, std::memory_order_relaxed);
    g_failNextCount.store(count, std::memory_order_relaxed);
}

void PoolFailAllocationsAbove(SIZE_T bytes) noexcept { g_failAbove.store(bytes, std::memory_order_relaxed); }

void PoolFailTag(ULONG tag, bool fail) noexcept {
    // Claims a slot for an unseen tag, so failing that tag works before its first allocation.
    SlotOf(tag).failAll.store(fail, std::memory_order_relaxed);
}

void PoolResetFaultInjection() noexcept {
    g_failNextCount.store(0, std::memory_order_relaxed);
    g_failNextTag.store(0, std::memory_order_relaxed);
    g_failAbove.store(std::numeric_limits<SIZE_T>::max(), std::memory_order_relaxed);
    for (TagSlot& slot : g_slots) {
        slot.failAll.store(false, std::memory_order_relaxed);
    }
}

}  // namespace tenrec::kernel
