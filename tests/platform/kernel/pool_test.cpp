// Pool accounting per tag, fault injection, and the faults the pool catches.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "platform/kernel/wdm.h"

namespace tenrec::kernel {
namespace {

// Two distinct tags, so that tag-specific fault injection and wrong-tag frees can be checked.
constexpr ULONG kTag = PoolTag("Test");
constexpr ULONG kOtherTag = PoolTag("Othr");

class PoolTest : public ::testing::Test {
protected:
    // Fault injection and any non-paged limit are process-wide, so each test resets them; a limit
    // of 0 restores the default, as DefaultNonPagedLimitIsAShareOfPhysicalMemory shows.
    void TearDown() override {
        PoolResetFaultInjection();
        PoolSetNonPagedLimit(0);
    }
};

TEST_F(PoolTest, CountsOutstandingBlocksAndBytesPerTag) {
    const PoolTagUsage before = PoolUsage(kTag);
    PVOID a = ExAllocatePoolWithTag(NonPagedPool, 44, kTag);
    PVOID b = ExAllocatePool2(POOL_FLAG_NON_PAGED, 100, kTag);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Blocks are expected to be 16-byte aligned.
    EXPECT_EQ(reinterpret_cast<ULONG_PTR>(a) % 16, 0u);
    const PoolTagUsage during = PoolUsage(kTag);
    EXPECT_EQ(during.blocks - before.blocks, 2);
    // 44 + 100 = 144 bytes outstanding.
    EXPECT_EQ(during.bytes - before.bytes, 144);
    // allocations only grows, while blocks and bytes drop back on free.
    EXPECT_EQ(during.allocations - before.allocations, 2u);
    ExFreePoolWithTag(a, kTag);
    // ExFreePool without a tag is accounted under the block's own tag.
    ExFreePool(b);
    const PoolTagUsage after = PoolUsage(kTag);
    EXPECT_EQ(after.blocks, before.blocks);
    EXPECT_EQ(after.bytes, before.bytes);
    EXPECT_EQ(PoolTagText(kTag), "Test");
}

TEST_F(PoolTest, ExAllocatePool2ZeroesUnlessAskedNotTo) {
    auto* bytes = static_cast<unsigned char*>(ExAllocatePool2(POOL_FLAG_NON_PAGED, 64, kTag));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::memcmp(bytes, std::string(64, '\0').data(), 64), 0);
    ExFreePoolWithTag(bytes, kTag);
}

TEST_F(PoolTest, FaultInjectionFailsWhatItIsAskedTo) {
    struct Case {
        const char* name;
        void (*arm)();
        ULONG tag;
        SIZE_T size;
        bool fails;
    };
    const Case cases[] = {
        {"next allocation", [] { PoolFailNextAllocations(1); }, kTag, 8, true},
        {"next allocation of this tag", [] { PoolFailNextAllocations(1, kTag); }, kTag, 8, true},
        {"next allocation of another tag", [] { PoolFailNextAllocations(1, kOtherTag); }, kTag, 8, false},
        {"above the limit", [] { PoolFailAllocationsAbove(1024); }, kTag, 1025, true},
        {"at the limit", [] { PoolFailAllocationsAbove(1024); }, kTag, 1024, false},
        {"every block of the tag", [] { PoolFailTag(kTag, true); }, kTag, 8, true},
        {"every block of another tag", [] { PoolFailTag(kOtherTag, true); }, kTag, 8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset before every case, so only that case's armed fault applies.
        PoolResetFaultInjection();
        c.arm();
        const std::uint64_t failuresBefore = PoolUsage(c.tag).failures;
        PVOID block = ExAllocatePoolWithTag(NonPagedPool, c.size, c.tag);
        EXPECT_EQ(block == nullptr, c.fails);
        EXPECT_EQ(PoolUsage(c.tag).failures - failuresBefore, c.fails ? 1u : 0u);
        if (block != nullptr) {
            ExFreePoolWithTag(block, c.tag);
        }
    }
}

TEST_F(PoolTest, NextNFailuresAreUsedUpInOrder) {
    // Two armed failures are used by the next two allocations; the third succeeds.
    PoolFailNextAllocations(2);
    EXPECT_EQ(ExAllocatePoolWithTag(NonPagedPool, 8, kTag), nullptr);
    EXPECT_EQ(ExAllocatePoolWithTag(NonPagedPool, 8, kTag), nullptr);
    PVOID third = ExAllocatePoolWithTag(NonPagedPool, 8, kTag);
    EXPECT_NE(third, nullptr);
    ExFreePoolWithTag(third, kTag);
}

TEST_F(PoolTest, NonPagedLimitCountsEveryLiveBlock) {
    const SIZE_T before = NonPagedPoolUsage().inUse;
    // The limit is set relative to current use, so blocks already live elsewhere count toward it.
    PoolSetNonPagedLimit(before + 1000);
    PoolResetNonPagedPeak();
    const std::uint64_t refusedBefore = NonPagedPoolUsage().refused;
    PVOID first = ExAllocatePoolWithTag(NonPagedPool, 600, kTag);
    ASSERT_NE(first, nullptr);
    // 600 + 600 exceeds the 1000 bytes left under the limit.
    EXPECT_EQ(ExAllocatePool2(POOL_FLAG_NON_PAGED, 600, kTag), nullptr) << "together they pass the limit";
    // NonPagedPoolNx counts against the same limit.
    EXPECT_EQ(ExAllocatePoolWithTag(NonPagedPoolNx, 600, kTag), nullptr);
    PVOID paged = ExAllocatePoolWithTag(PagedPool, 600, kTag);
    EXPECT_NE(paged, nullptr) << "paged pool is not counted";
    EXPECT_EQ(NonPagedPoolUsage().inUse, before + 600);
    ExFreePoolWithTag(first, kTag);
    // After the first block is freed, exactly 1000 bytes fit, which sets the peak to before +
    // 1000.
    PVOID second = ExAllocatePoolWithTag(NonPagedPool, 1000, kTag);
    EXPECT_NE(second, nullptr) << "freed bytes can be taken again, up to the limit exactly";
    const NonPagedPoolStats stats = NonPagedPoolUsage();
    EXPECT_EQ(stats.limit, before + 1000);
    EXPECT_EQ(stats.peak, before + 1000);
    // Two refusals: the ExAllocatePool2 call and the NonPagedPoolNx call.
    EXPECT_EQ(stats.refused - refusedBefore, 2u);
    ExFreePoolWithTag(second, kTag);
    ExFreePoolWithTag(paged, kTag);
    EXPECT_EQ(NonPagedPoolUsage().inUse, before);
}

TEST_F(PoolTest, OversizedNonPagedRequestFailsWithoutTakingMemory) {
    PoolSetNonPagedLimit(SIZE_T{64} << 20);
    const SIZE_T before = NonPagedPoolUsage().inUse;
    const std::uint64_t failuresBefore = PoolUsage(kTag).failures;
    // All three sizes are above the 64 MiB limit, the largest being the maximum SIZE_T; each must
    // fail, take no bytes and add one failure for the tag.
    for (const SIZE_T size : {SIZE_T{0xFFFFFFFF}, SIZE_T{65} << 20, ~SIZE_T{0}}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(ExAllocatePoolWithTag(NonPagedPool, size, kTag), nullptr);
    }
    EXPECT_EQ(NonPagedPoolUsage().inUse, before);
    EXPECT_EQ(PoolUsage(kTag).failures - failuresBefore, 3u);
}

TEST_F(PoolTest, DefaultNonPagedLimitIsAShareOfPhysicalMemory) {
    PoolSetNonPagedLimit(0);
    const auto physical =
        static_cast<SIZE_T>(::sysconf(_SC_PHYS_PAGES)) * static_cast<SIZE_T>(::sysconf(_SC_PAGESIZE));
    // The default is total physical bytes, pages times page size, divided by
    // kDefaultNonPagedShareDivisor.
    EXPECT_EQ(NonPagedPoolUsage().limit, physical / kDefaultNonPagedShareDivisor);
}

using PoolDeathTest = PoolTest;

// Freeing under the wrong tag, freeing null, and paged allocation at DISPATCH_LEVEL must each stop
// the machine.
TEST_F(PoolDeathTest, MisusedBlocksStopTheMachine) {
    EXPECT_DEATH(
        {
            PVOID block = ExAllocatePoolWithTag(NonPagedPool, 8, kTag);
            ExFreePoolWithTag(block, kOtherTag);
        },
        "BAD_POOL_CALLER.*wrong tag");
    EXPECT_DEATH(ExFreePool(nullptr), "BAD_POOL_CALLER");
    EXPECT_DEATH(
        {
            KIRQL old = PASSIVE_LEVEL;
            KeRaiseIrql(DISPATCH_LEVEL, &old);
            (void)ExAllocatePoolWithTag(PagedPool, 8, kTag);
        },
        "IRQL_NOT_LESS_OR_EQUAL");
}

}  // namespace
}  // namespace tenrec::kernel
