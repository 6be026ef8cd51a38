// The capture buffer: allocation, linear and ring writes, overrun, read-out and the
// read-point correction.
#include "driver/capture_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <thread>
#include <vector>

#include "driver/pool.h"
#include "platform/kernel/pool.h"

namespace tenrec::driver {
namespace {

// Buffer sizes in these tests are whole multiples of this, around the lower bound of more than 1
// MiB.
constexpr std::uint32_t kMiB = 1048576;

// n bytes counting up from first and wrapping at 256, so any offset mistake shows in a comparison.
std::vector<std::uint8_t> Pattern(std::size_t n, std::uint8_t first) {
    std::vector<std::uint8_t> v(n);
    std::iota(v.begin(), v.end(), first);
    return v;
}

// Asks for exactly Stored() bytes, so the Read must succeed. It consumes everything stored.
std::vector<std::uint8_t> ReadAll(CaptureBuffer& b) {
    std::vector<std::uint8_t> out(b.Stored());
    EXPECT_TRUE(b.Read(out));
    return out;
}

// Joins every piece the callback gets, in the order it gets them.
std::vector<std::uint8_t> WriteOut(CaptureBuffer& b) {
    std::vector<std::uint8_t> out;
    b.WriteOut(
        [&](std::span<const std::uint8_t> piece) { out.insert(out.end(), piece.begin(), piece.end()); });
    return out;
}

// Exactly 1 MiB is refused: it returns 0 and also leaves the earlier 2 MiB buffer gone. One byte
// more is accepted.
TEST(CaptureBufferTest, AllocationNeedsMoreThanOneMiB) {
    CaptureBuffer b;
    EXPECT_EQ(b.Allocate(2 * kMiB, false), 2 * kMiB);
    EXPECT_EQ(b.Capacity(), 2 * kMiB);
    EXPECT_EQ(b.Allocate(kMiB, false), 0u);
    EXPECT_EQ(b.Capacity(), 0u);
    EXPECT_EQ(b.Allocate(kMiB + 1, true), kMiB + 1);
    EXPECT_TRUE(b.Ring());
}

// Failed requests step down by 1 MiB: 5 MiB+100 falls to 4 MiB+100 and then 3 MiB+100, which fits.
// 5 MiB reaches 2 MiB, so a size equal to the bound still succeeds. With a 1 MiB bound the next
// step would be 1 MiB, which is not above the minimum, so the result is 0.
TEST(CaptureBufferTest, AllocationFallsBackInMiBSteps) {
    CaptureBuffer b;
    kernel::PoolFailAllocationsAbove(3 * kMiB + 100);
    EXPECT_EQ(b.Allocate(5 * kMiB + 100, false), 3 * kMiB + 100);
    kernel::PoolFailAllocationsAbove(2 * kMiB);
    EXPECT_EQ(b.Allocate(5 * kMiB, false), 2 * kMiB);
    kernel::PoolFailAllocationsAbove(kMiB);
    EXPECT_EQ(b.Allocate(5 * kMiB, false), 0u) << "the fallback ends above 1 MiB";
    kernel::PoolResetFaultInjection();
    EXPECT_EQ(kernel::PoolUsage(kPoolTag).blocks, 0) << "no buffer left behind";
}

// A request for four gibibytes fails against a limited pool as on a real system; the fallback
// settles for the largest size, in 1 MiB steps from the one asked for, that the pool still has.
TEST(CaptureBufferTest, AnAbsurdSizeGetsWhatTheLimitedPoolHas) {
    // Sets the limit back to 0 on any exit from the test.
    struct DefaultLimitAfterwards {
        ~DefaultLimitAfterwards() { kernel::PoolSetNonPagedLimit(0); }
    } restore;
    // 0xFFFFFFFF is 4096 MiB minus 1, so every step is some whole MiB minus 1. The largest that
    // fits under 8 MiB+100 of headroom is 8 MiB-1.
    kernel::PoolSetNonPagedLimit(kernel::NonPagedPoolUsage().inUse + 8 * kMiB + 100);
    CaptureBuffer b;
    EXPECT_EQ(b.Allocate(0xFFFFFFFF, false), 8 * kMiB - 1);
    const kernel::NonPagedPoolStats pool = kernel::NonPagedPoolUsage();
    EXPECT_LE(pool.inUse, pool.limit);
    // The same size is granted again only because the old buffer is freed before the new try; both
    // together would exceed the limit.
    EXPECT_EQ(b.Allocate(0xFFFFFFFF, false), 8 * kMiB - 1) << "the old buffer is given back first";
    b.Free();
    // With only 1 MiB of headroom, every step down to 2 MiB-1 fails. 1 MiB-1 is below the minimum,
    // so the result is 0.
    kernel::PoolSetNonPagedLimit(kernel::NonPagedPoolUsage().inUse + kMiB);
    EXPECT_EQ(b.Allocate(0xFFFFFFFF, false), 0u) << "no more than 1 MiB left: no buffer";
}

// Two handles may set one device's buffer at once. Each allocation replaces the memory in
// turn; none is installed over another and lost.
TEST(CaptureBufferTest, ConcurrentAllocationsLeaveOneBlockAndNoLeak) {
    // A baseline, so other blocks under the tag do not affect the counts.
    const kernel::PoolTagUsage before = kernel::PoolUsage(kPoolTag);
    {
        CaptureBuffer b;
        std::vector<std::thread> threads;
        for (std::uint32_t t = 0; t < 2; ++t) {
            threads.emplace_back([&b, t] {
                // Each thread cycles through 2, 3 and 4 MiB with its own offset, so the two
                // threads ask for different sizes at the same time.
                for (std::uint32_t i = 0; i < 40; ++i) (void)b.Allocate((2 + (i + t) % 3) * kMiB, false);
            });
        }
        for (auto& thread : threads) thread.join();
        const kernel::PoolTagUsage during = kernel::PoolUsage(kPoolTag);
        // Exactly one block, sized to the final capacity, means each replacement freed the one
        // before it.
        EXPECT_EQ(during.blocks - before.blocks, 1);
        EXPECT_EQ(during.bytes - before.bytes, static_cast<std::int64_t>(b.Capacity()));
    }
    const kernel::PoolTagUsage after = kernel::PoolUsage(kPoolTag);
    EXPECT_EQ(after.blocks, before.blocks);
    EXPECT_EQ(after.bytes, before.bytes);
}

TEST(CaptureBufferTest, WritesWithoutMemoryFail) {
    CaptureBuffer b;
    const auto bytes = Pattern(10, 0);
    EXPECT_FALSE(b.Write(bytes));
    b.SetMode(true, false);
    EXPECT_FALSE(b.Write(bytes));
    EXPECT_EQ(b.Stored(), 0u);
}

// After cap-10 bytes, a 44-byte write keeps only its first 10 bytes and returns false. The write
// point then stays at cap.
TEST(CaptureBufferTest, LinearFillCutsTheLastWriteAndKeepsTheFirstBytes) {
    CaptureBuffer b;
    const std::uint32_t cap = b.Allocate(2 * kMiB, false);
    const auto big = Pattern(cap - 10, 1);
    ASSERT_TRUE(b.Write(big));
    const auto tail = Pattern(44, 100);
    EXPECT_FALSE(b.Write(tail));
    EXPECT_EQ(b.Stored(), cap);
    // Ends exactly at the end: the next write stores nothing.
    EXPECT_FALSE(b.Write(Pattern(1, 0)));
    EXPECT_EQ(b.GetPoints().writePoint, cap);

    const auto all = ReadAll(b);
    ASSERT_EQ(all.size(), cap);
    EXPECT_TRUE(std::equal(big.begin(), big.end(), all.begin()));
    EXPECT_TRUE(
        std::equal(tail.begin(), tail.begin() + 10, all.begin() + static_cast<std::ptrdiff_t>(big.size())));
}

// Pieces of 4099 bytes make piece boundaries fall at shifting offsets, and writing goes on until
// 1000 bytes past capacity. After the correction the read starts at the oldest byte, so it returns
// the last cap bytes written and leaves nothing stored.
TEST(CaptureBufferTest, RingOverwritesOldestAndCorrectionReadsOldestFirst) {
    CaptureBuffer b;
    const std::uint32_t cap = b.Allocate(2 * kMiB, true);
    b.SetMode(true, false);
    std::vector<std::uint8_t> written;
    for (std::uint32_t i = 0; written.size() < cap + 1000; ++i) {
        const auto piece = Pattern(4099, static_cast<std::uint8_t>(i));
        ASSERT_TRUE(b.Write(piece));
        written.insert(written.end(), piece.begin(), piece.end());
    }
    EXPECT_EQ(b.Stored(), cap);
    b.CorrectReadPoint();
    const auto all = ReadAll(b);
    ASSERT_EQ(all.size(), cap);
    EXPECT_TRUE(std::equal(all.begin(), all.end(), written.end() - static_cast<std::ptrdiff_t>(cap)));
    EXPECT_EQ(b.Stored(), 0u);
}

// Before any wrap the correction changes nothing: after 40 of 100 bytes are read, the read point
// stays at 40.
TEST(CaptureBufferTest, CorrectionLeavesAPartlyFilledBufferAlone) {
    CaptureBuffer b;
    b.Allocate(2 * kMiB, true);
    b.SetMode(true, false);
    ASSERT_TRUE(b.Write(Pattern(100, 0)));
    std::vector<std::uint8_t> first(40);
    ASSERT_TRUE(b.Read(first));
    b.CorrectReadPoint();
    EXPECT_EQ(b.GetPoints().readPoint, 40u);
}

// A 44-byte write into 10 free bytes stores those 10, returns false and sets the overrun flag.
TEST(CaptureBufferTest, StopOnOverrunStoresWhatFitsAndFlagsIt) {
    CaptureBuffer b;
    const std::uint32_t cap = b.Allocate(2 * kMiB, true);
    b.SetMode(true, true);
    ASSERT_TRUE(b.Write(Pattern(cap - 10, 0)));
    EXPECT_FALSE(b.Overrun());
    EXPECT_FALSE(b.Write(Pattern(44, 7)));
    EXPECT_TRUE(b.Overrun());
    EXPECT_EQ(b.Stored(), cap);
    // Full: nothing more is written, the unread bytes stay.
    EXPECT_FALSE(b.Write(Pattern(1, 0)));
    EXPECT_EQ(b.Stored(), cap);
}

// Reading 1000 bytes frees the start. The 600-byte write puts 100 bytes at the end and 500 from
// offset 0, so the write point is 500 and cap-100-1000+600 bytes are stored.
TEST(CaptureBufferTest, StopOnOverrunWrapsIntoSpaceFreedByReading) {
    CaptureBuffer b;
    const std::uint32_t cap = b.Allocate(2 * kMiB, true);
    b.SetMode(true, true);
    ASSERT_TRUE(b.Write(Pattern(cap - 100, 0)));
    std::vector<std::uint8_t> head(1000);
    ASSERT_TRUE(b.Read(head));
    const auto wrapped = Pattern(600, 9);
    EXPECT_TRUE(b.Write(wrapped));
    EXPECT_FALSE(b.Overrun());
    EXPECT_EQ(b.GetPoints().writePoint, 500u);
    const auto rest = ReadAll(b);
    ASSERT_EQ(rest.size(), cap - 100 - 1000 + 600);
    EXPECT_TRUE(std::equal(wrapped.begin(), wrapped.end(), rest.end() - 600));
}

// Asking for 11 of 10 stored bytes fails without copying or consuming anything.
TEST(CaptureBufferTest, ReadOfMoreThanStoredCopiesNothing) {
    CaptureBuffer b;
    b.Allocate(2 * kMiB, false);
    ASSERT_TRUE(b.Write(Pattern(10, 0)));
    std::vector<std::uint8_t> out(11, 0xEE);
    EXPECT_FALSE(b.Read(out));
    EXPECT_EQ(out[0], 0xEE);
    EXPECT_EQ(b.Stored(), 10u);
}

TEST(CaptureBufferTest, ReadsContinueAcrossTheEnd) {
    CaptureBuffer b;
    const std::uint32_t cap = b.Allocate(2 * kMiB, true);
    b.SetMode(true, false);
    ASSERT_TRUE(b.Write(Pattern(cap, 0)));
    std::vector<std::uint8_t> all(cap);
    ASSERT_TRUE(b.Read(all));
    EXPECT_EQ(b.GetPoints().readPoint, cap);  // equals capacity; the next read starts at 0
    ASSERT_TRUE(b.Write(Pattern(5, 50)));
    std::vector<std::uint8_t> five(5);
    ASSERT_TRUE(b.Read(five));
    EXPECT_EQ(five, Pattern(5, 50));
}

// After cap-4 bytes, 4 of the 20 new bytes fill the end and 16 overwrite the start. The oldest
// byte is therefore first[16], and WriteOut starts there.
TEST(CaptureBufferTest, WriteOutGivesOldestFirstWithoutConsuming) {
    CaptureBuffer b;
    const std::uint32_t cap = b.Allocate(2 * kMiB, true);
    b.SetMode(true, false);
    const auto first = Pattern(cap - 4, 0);
    const auto second = Pattern(20, 200);
    ASSERT_TRUE(b.Write(first));
    ASSERT_TRUE(b.Write(second));
    const auto out = WriteOut(b);
    ASSERT_EQ(out.size(), cap);
    EXPECT_TRUE(std::equal(first.begin() + 16, first.end(), out.begin()));
    EXPECT_TRUE(std::equal(second.begin(), second.end(), out.end() - 20));
    EXPECT_EQ(b.Stored(), cap);
}

TEST(CaptureBufferTest, WriteOutOfLinearBufferIsItsContent) {
    CaptureBuffer b;
    b.Allocate(2 * kMiB, false);
    ASSERT_TRUE(b.Write(Pattern(300, 3)));
    EXPECT_EQ(WriteOut(b), Pattern(300, 3));
}

// After an overrun, Empty resets the stored count, the overrun flag and both points.
TEST(CaptureBufferTest, EmptyAndReallocateResetEverything) {
    CaptureBuffer b;
    const std::uint32_t cap = b.Allocate(2 * kMiB, true);
    b.SetMode(true, true);
    ASSERT_TRUE(b.Write(Pattern(cap, 0)));
    EXPECT_FALSE(b.Write(Pattern(1, 0)));
    ASSERT_TRUE(b.Overrun());
    b.Empty();
    EXPECT_EQ(b.Stored(), 0u);
    EXPECT_FALSE(b.Overrun());
    EXPECT_EQ(b.GetPoints().writePoint, 0u);
    EXPECT_EQ(b.GetPoints().readPoint, 0u);
    EXPECT_EQ(WriteOut(b).size(), 0u);
}

// Empty leaves the old bytes in the memory; no way of reading may reach them afterwards, in
// either mode, before or after the ring wraps.
TEST(CaptureBufferTest, NothingWrittenBeforeEmptyIsReadAfterIt) {
    // The whole buffer is filled with this value before Empty, so finding it later means old bytes
    // were read.
    static constexpr std::uint8_t kOld = 0xAA;
    const auto noOld = [](const std::vector<std::uint8_t>& v) {
        return std::find(v.begin(), v.end(), kOld) == v.end();
    };
    // Bytes 0..0x7F only, so none of them equals the old filler.
    const auto fresh = [](std::size_t n, std::size_t from) {
        // Values continue from the running total written, so consecutive calls form one unbroken
        // sequence.
        std::vector<std::uint8_t> v(n);
        for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>((from + i) % 0x80);
        return v;
    };
    for (const bool ring : {false, true}) {
        SCOPED_TRACE(ring ? "ring" : "linear");
        CaptureBuffer b;
        const std::uint32_t cap = b.Allocate(2 * kMiB, ring);
        b.SetMode(ring, false);
        ASSERT_TRUE(b.Write(std::vector<std::uint8_t>(cap, kOld)));
        b.Empty();
        b.SetMode(ring, false);

        // Every way of reading, whether WriteOut, corrected read, partial or full, must see only
        // these 300 bytes.
        const auto small = fresh(300, 0);
        ASSERT_TRUE(b.Write(small));
        EXPECT_EQ(WriteOut(b), small);
        b.CorrectReadPoint();
        std::vector<std::uint8_t> part(100);
        ASSERT_TRUE(b.Read(part));
        EXPECT_TRUE(std::equal(part.begin(), part.end(), small.begin()));
        EXPECT_EQ(ReadAll(b), std::vector<std::uint8_t>(small.begin() + 100, small.end()));
        std::vector<std::uint8_t> beyond(1);
        EXPECT_FALSE(b.Read(beyond)) << "nothing past what was written";
        if (!ring) continue;

        // Wrap once and overwrite: the whole buffer now holds new bytes only.
        std::size_t written = small.size();
        // Writes until the ring has wrapped with 5000 bytes to spare, so every old byte is
        // overwritten.
        while (written < cap + 5000) {
            ASSERT_TRUE(b.Write(fresh(4099, written)));
            written += 4099;
        }
        EXPECT_EQ(b.Stored(), cap);
        const auto out = WriteOut(b);
        ASSERT_EQ(out.size(), cap);
        EXPECT_TRUE(noOld(out));
        // Works out the value of the very last byte written from the running total.
        EXPECT_EQ(out.back(), fresh(1, written - 1)[0]);
        b.CorrectReadPoint();
        EXPECT_TRUE(noOld(ReadAll(b)));
    }
}

}  // namespace
}  // namespace tenrec::driver
