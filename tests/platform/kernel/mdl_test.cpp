// Memory descriptor lists: what is mapped already, and what mapping may refuse.

#include <gtest/gtest.h>

#include "platform/kernel/wdm.h"

namespace tenrec::kernel {
namespace {

TEST(MdlTest, NonPagedBuffersAreMappedAtTheirOwnAddress) {
    alignas(16) UCHAR buffer[6000] = {};
    // IoAllocateMdl records the address and length as given, even though they are 100 bytes into
    // the buffer.
    PMDL mdl = IoAllocateMdl(buffer + 100, 5000, FALSE, FALSE, nullptr);
    ASSERT_NE(mdl, nullptr);
    EXPECT_EQ(MmGetMdlVirtualAddress(mdl), buffer + 100);
    EXPECT_EQ(MmGetMdlByteCount(mdl), 5000u);
    MmBuildMdlForNonPagedPool(mdl);
    // Arms one mapping failure, which goes unused because the built MDL needs no mapping.
    MmFailNextMappings(1);
    EXPECT_EQ(MmGetSystemAddressForMdlSafe(mdl, NormalPagePriority), buffer + 100) << "nothing left to map";
    IoFreeMdl(mdl);
    // The armed failure was not consumed, so it is disarmed here rather than left for a later
    // test.
    MmFailNextMappings(0);
}

TEST(MdlTest, LockedPagesMapOnceUnlessMappingFails) {
    UCHAR buffer[64] = {};
    PIRP irp = IoAllocateIrp(1, FALSE);
    ASSERT_NE(irp, nullptr);
    PMDL first = IoAllocateMdl(buffer, 32, FALSE, FALSE, irp);
    // SecondaryBuffer TRUE chains this MDL after the IRP's first one instead of replacing
    // MdlAddress.
    PMDL second = IoAllocateMdl(buffer + 32, 32, TRUE, FALSE, irp);
    EXPECT_EQ(irp->MdlAddress, first);
    EXPECT_EQ(first->Next, second) << "a secondary buffer is chained";
    MmProbeAndLockPages(first, KernelMode, IoWriteAccess);
    MmFailNextMappings(1);
    // Locked pages still need a mapping, so the armed failure is consumed here and nullptr is
    // returned.
    EXPECT_EQ(MmGetSystemAddressForMdlSafe(first, NormalPagePriority), nullptr);
    // The retry maps, and afterward the MDL is flagged as mapped.
    EXPECT_EQ(MmGetSystemAddressForMdlSafe(first, NormalPagePriority), buffer);
    EXPECT_TRUE((first->MdlFlags & MDL_MAPPED_TO_SYSTEM_VA) != 0);
    MmUnlockPages(first);
    IoFreeMdl(second);
    IoFreeMdl(first);
    IoFreeIrp(irp);
}

TEST(MdlDeathTest, MappingPagesThatAreNotLockedStopsTheMachine) {
    UCHAR buffer[16] = {};
    // Neither locked nor built for non-paged pool, so asking for its system address must stop the
    // machine.
    EXPECT_DEATH(
        {
            PMDL mdl = IoAllocateMdl(buffer, 16, FALSE, FALSE, nullptr);
            (void)MmGetSystemAddressForMdlSafe(mdl, NormalPagePriority);
        },
        "not locked");
}

}  // namespace
}  // namespace tenrec::kernel
