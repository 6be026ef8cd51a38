// Pool accounting per tag, fault injection, and the faults the pool catches.

#include <gtest/gtest.h>

#include <cstring>

#include "platform/kernel/wdm.h"

namespace tenrec::kernel {
namespace {

constexpr ULONG kTag = PoolTag("Test");
constexpr ULONG kOtherTag = PoolTag("Othr");

class PoolTest : public ::testing::Test {
protected:
    void TearDown() override { PoolResetFaultInjection(); }
};

TEST_F(PoolTest, CountsOutstandingBlocksAndBytesPerTag) {
    const PoolTagUsage before = PoolUsage(kTag);
    PVOID a = ExAllocatePoolWithTag(NonPagedPool, 44, kTag);
    PVOID b = ExAllocatePool2(POOL_FLAG_NON_PAGED, 100, kTag);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(reinterpret_cast<ULONG_PTR>(a) % 16, 0u);
    const PoolTagUsage during = PoolUsage(kTag);
    EXPECT_EQ(during.blocks - before.blocks, 2);
    EXPECT_EQ(during.bytes - before.bytes, 144);
    EXPECT_EQ(during.allocations - before.allocations, 2u);
    ExFreePoolWithTag(a, kTag);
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
    PoolFailNextAllocations(2);
    EXPECT_EQ(ExAllocatePoolWithTag(NonPagedPool, 8, kTag), nullptr);
    EXPECT_EQ(ExAllocatePoolWithTag(NonPagedPool, 8, kTag), nullptr);
    PVOID third = ExAllocatePoolWithTag(NonPagedPool, 8, kTag);
    EXPECT_NE(third, nullptr);
    ExFreePoolWithTag(third, kTag);
}

using PoolDeathTest = PoolTest;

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
