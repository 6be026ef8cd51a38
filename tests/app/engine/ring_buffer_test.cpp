/*
 * Tests CRingBuffer on its own, without a driver or reader. The constructor takes a capacity, a
 * free-run flag, a flag to stop on overrun, an optional sink that shows the allocation-failure
 * box, and an optional allocator. The linear buffer (false, false), the ring that stops on overrun
 * (true, true) and the ring that overwrites (true, false) each have their own push rules. The
 * tests follow them through WritePoint, ReadPoint, Stored and Filled. The fill-level marks are
 * kept across buffers, so the trace fixture resets them before and after each test.
 */
#include "app/engine/ring_buffer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "app/engine/debug_trace.h"

namespace tenrec::engine {
namespace {

using ::testing::ElementsAre;
using Bytes = std::vector<std::uint8_t>;

// An allocator that always fails, so that every smaller retry fails as well.
std::unique_ptr<std::uint8_t[]> NoMemory(std::uint32_t) { return nullptr; }

// The smallest buffer the constructor makes is above 1 MiB; the cases use this capacity and
// state their positions relative to it.
constexpr std::uint32_t C = 2000000;

// n bytes counting up from first and wrapping past 255, so Sequence(44, 100) holds 100 to 143.
Bytes Sequence(std::size_t n, std::uint8_t first = 1) {
    Bytes b(n);
    std::iota(b.begin(), b.end(), first);
    return b;
}

// Accepts every post and keeps only the texts of the shown boxes.
class BoxSink : public document::DocumentSink {
public:
    bool Post(document::AppMessage, std::uintptr_t, std::intptr_t) override { return true; }
    bool PostStatusText(std::string_view, std::uint32_t) override { return true; }
    void ShowMessage(const document::UserMessage& message) override { messages.push_back(message.text); }
    std::vector<std::string> messages;
};

TEST(RingBufferConstruct, ASizeOfOneMegabyteOrLessGetsNoMemoryAndShowsTheBox) {
    BoxSink sink;
    // Exactly 1 048 576 bytes, the largest size that is still refused.
    const CRingBuffer buffer(1048576, true, true, &sink);
    EXPECT_EQ(buffer.Capacity(), 0u);
    EXPECT_THAT(sink.messages, ElementsAre("Can't allocate App Buf memory!!!"));
}

TEST(RingBufferConstruct, AnAllocationThatAlwaysFailsLeavesNoMemoryAndShowsTheBox) {
    BoxSink sink;
    const CRingBuffer none(4 * 1048576, false, false, &sink, &NoMemory);
    EXPECT_EQ(none.Capacity(), 0u);
    EXPECT_EQ(sink.messages.size(), 1u);
}

TEST(RingBufferConstruct, AFailedAllocationIsRetriedOneMegabyteSmaller) {
    // Static, so the lambda can read it without a capture. 4 MiB+10 and 3 MiB+10 are refused,
    // while 2 MiB+10 is not above the limit, so it is taken.
    static std::uint32_t refusedAbove = 0;
    refusedAbove = 2 * 1048576 + 10;
    const CRingBuffer buffer(4 * 1048576 + 10, true, true, nullptr, [](std::uint32_t size) {
        return size > refusedAbove ? nullptr : std::make_unique<std::uint8_t[]>(size);
    });
    EXPECT_EQ(buffer.Capacity(), 2 * 1048576u + 10);
}

TEST(RingBufferConstruct, TheMemoryStartsZeroed) {
    const CRingBuffer buffer(C, false, false);
    ASSERT_EQ(buffer.Capacity(), C);
    EXPECT_EQ(buffer.Memory()[0], 0);
    EXPECT_EQ(buffer.Memory()[C - 1], 0);
}

TEST(RingBufferPush, ARingThatStopsOnOverrunStoresWhatFitsThenNothing) {
    CRingBuffer ring(C, true, true);
    // 10 bytes are left free before the end.
    ASSERT_TRUE(ring.Push(Bytes(C - 10)));
    EXPECT_FALSE(ring.Overrun());

    EXPECT_FALSE(ring.Push(Sequence(44, 100)));  // 10 of 44 fit
    EXPECT_TRUE(ring.Overrun());
    EXPECT_EQ(ring.Stored(), C);
    // Filling up to the end moves the write point back to 0.
    EXPECT_EQ(ring.WritePoint(), 0u);
    EXPECT_EQ(ring.Memory()[C - 10], 100);
    EXPECT_EQ(ring.Memory()[C - 1], 109);

    EXPECT_FALSE(ring.Push(Sequence(1, 77)));
    EXPECT_EQ(ring.Stored(), C);
    // Memory[0] still holds the zero from construction.
    EXPECT_EQ(ring.Memory()[0], 0) << "a full ring overwrites nothing";
}

TEST(RingBufferPush, ALinearBufferStoresUpToItsEndAndThenRefusesEverything) {
    CRingBuffer linear(C, false, false);
    // The first 10 bytes are 1 to 10, so byte 0 is 1 and can later show that nothing overwrote it.
    ASSERT_TRUE(linear.Push(Sequence(10, 1)));
    ASSERT_TRUE(linear.Push(Bytes(C - 20)));
    EXPECT_FALSE(linear.Push(Sequence(44, 100)));  // 10 of 44 fit
    EXPECT_EQ(linear.Stored(), C);
    EXPECT_EQ(linear.Filled(), C);
    EXPECT_EQ(linear.Memory()[C - 1], 109);
    EXPECT_FALSE(linear.Overrun()) << "a linear buffer is full, not overrun";

    // The write point is back at 0, yet the records read in place must stay as they are.
    EXPECT_FALSE(linear.Push(Sequence(10, 200)));
    EXPECT_EQ(linear.Memory()[0], 1);
    EXPECT_EQ(linear.Stored(), C);
}

TEST(RingBufferPush, APushThatFillsALinearBufferExactlySucceedsAndTheNextOneIsRefused) {
    CRingBuffer linear(C, false, false);
    // C % 256 is 128, so the first push is 384 bytes, with 1 at offset 0. The second push is C −
    // 384 bytes and ends exactly at the end.
    EXPECT_TRUE(linear.Push(Sequence(C % 256 + 256, 1)));
    EXPECT_TRUE(linear.Push(Bytes(C - (C % 256 + 256))));
    EXPECT_EQ(linear.Filled(), C);
    EXPECT_EQ(linear.WritePoint(), 0u);
    EXPECT_FALSE(linear.Push(Sequence(1, 77)));
    EXPECT_EQ(linear.Memory()[0], 1);
}

TEST(RingBufferPush, ARingWrapsAroundAndReadsComeBackInOrder) {
    CRingBuffer ring(C, true, true);
    ASSERT_TRUE(ring.Push(Bytes(C - 30)));
    ASSERT_EQ(ring.Skip(C - 30), C - 30);
    ASSERT_TRUE(ring.Push(Sequence(50, 1)));  // 30 to the end, 20 from the start
    EXPECT_EQ(ring.WritePoint(), 20u);
    // Filled counts bytes ever written up to the capacity, so once the ring has wrapped it stays
    // at C, while Stored holds only the 50 not yet read.
    EXPECT_EQ(ring.Filled(), C);
    EXPECT_EQ(ring.Stored(), 50u);

    Bytes all(50);
    std::uint32_t before = 0;
    // before receives the read point as it was before the read.
    ASSERT_TRUE(ring.Read(all, &before));
    EXPECT_EQ(before, C - 30);
    EXPECT_EQ(all, Sequence(50, 1));
    EXPECT_EQ(ring.ReadPoint(), 20u);
    EXPECT_EQ(ring.Stored(), 0u);
}

TEST(RingBufferPush, ARingThatOverwritesKeepsTheNewestBytes) {
    CRingBuffer ring(C, true, false);
    ASSERT_TRUE(ring.Push(Bytes(C - 2)));
    // Bytes 9 and 10 land at C−2 and C−1, and 11, 12 and 13 land at 0 to 2. A full ring that
    // overwrites is not counted as overrun.
    ASSERT_TRUE(ring.Push(Sequence(5, 9)));  // 2 at the end, 3 at the start
    EXPECT_EQ(ring.WritePoint(), 3u);
    EXPECT_EQ(ring.Stored(), C);
    EXPECT_FALSE(ring.Overrun());
    EXPECT_EQ(ring.Memory()[0], 11);
    EXPECT_EQ(ring.Memory()[C - 1], 10);
}

TEST(RingBufferRead, ARecordSplitAcrossTheEndIsPeekedAndReadWhole) {
    CRingBuffer ring(C, true, true);
    ASSERT_TRUE(ring.Push(Bytes(C - 10)));
    ASSERT_EQ(ring.Skip(C - 10), C - 10);
    ASSERT_TRUE(ring.Push(Sequence(30, 50)));  // 10 at the end, 20 from the start

    Bytes peeked(30);
    ASSERT_TRUE(ring.Peek(peeked));
    EXPECT_EQ(peeked, Sequence(30, 50));
    EXPECT_EQ(ring.Stored(), 30u) << "a peek takes nothing";

    Bytes read(30);
    ASSERT_TRUE(ring.Read(read));
    EXPECT_EQ(read, peeked);
    EXPECT_EQ(ring.ReadPoint(), 20u);
}

TEST(RingBufferRead, PeekAfterSkipToExactlyTheEndContinuesAtTheStart) {
    CRingBuffer ring(C, true, true);
    ASSERT_TRUE(ring.Push(Bytes(C)));
    // The read point now sits at C itself; the peek must go on at offset 0.
    ASSERT_EQ(ring.Skip(C), C);
    ASSERT_TRUE(ring.Push(Sequence(5, 200)));
    Bytes peeked(5);
    ASSERT_TRUE(ring.Peek(peeked));
    EXPECT_EQ(peeked, Sequence(5, 200));
    ASSERT_EQ(ring.Skip(2), 2u);
    ASSERT_TRUE(ring.Peek(std::span(peeked).first(3)));
    EXPECT_THAT(std::span(peeked).first(3), ElementsAre(202, 203, 204));
}

TEST(RingBufferRead, MoreThanIsStoredIsRefusedWithoutEffect) {
    CRingBuffer ring(C, true, true);
    ASSERT_TRUE(ring.Push(Sequence(10)));
    Bytes out(11);
    EXPECT_FALSE(ring.Read(out));
    EXPECT_FALSE(ring.Peek(out));
    // Skip refuses the whole request and moves nothing, rather than skipping what is there.
    EXPECT_EQ(ring.Skip(11), 0u);
    EXPECT_EQ(ring.Stored(), 10u);
    EXPECT_EQ(ring.ReadPoint(), 0u);
}

class FillTraces : public ::testing::Test {
protected:
    void SetUp() override {
        CRingBuffer::ResetFillWarnings();
        SetDebugTraceReceiver([this](std::string_view t) {
            // Only traces that contain pc are kept, so other debug output does not disturb the
            // counts.
            if (t.find("pc") != std::string_view::npos) traces.emplace_back(t);
        });
    }
    void TearDown() override {
        SetDebugTraceReceiver({});
        EnableDebugTrace(false);
        // Resetting again keeps this test's marks from reaching the next test.
        CRingBuffer::ResetFillWarnings();
    }
    std::vector<std::string> traces;
};

// The Part's case scaled to the capacity: 200, 300, 500 and 800 of 1000.
TEST_F(FillTraces, EachMarkIsTracedOnceOnTheWayUpAndClearedOnTheWayDown) {
    CRingBuffer ring(C, true, true);
    // Each percentage in these comments is of C, so C / 5 is 400 000 bytes.
    ASSERT_TRUE(ring.Push(Bytes(C / 5)));  // 20 %
    EXPECT_TRUE(traces.empty());
    ASSERT_TRUE(ring.Push(Bytes(C / 10)));  // 30 %
    ASSERT_TRUE(ring.Push(Bytes(C / 20)));  // 35 %
    EXPECT_THAT(traces, ElementsAre(" ** ATO 75pc !!!! ** \n"));
    ASSERT_TRUE(ring.Push(Bytes(C / 5)));  // 55 %
    EXPECT_EQ(traces.back(), " ** ATO 50pc !! ** \n");
    ASSERT_TRUE(ring.Push(Bytes(C * 3 / 10)));  // 85 %: the first push above 80 % after the 50 % mark
    EXPECT_EQ(traces.back(), " ** ATO 20pc !!!! ** \n");
    EXPECT_EQ(traces.size(), 3u);

    // Skipping 80 % leaves 5 % stored, so the push of 10 bytes sees a fill far below the first
    // mark.
    ASSERT_EQ(ring.Skip(C * 8 / 10), C * 8 / 10);
    ASSERT_TRUE(ring.Push(Bytes(10)));  // 5 %: the 75 % mark clears
    EXPECT_EQ(traces.back(), " --  ato 75pc clear.. ** \n");
}

TEST_F(FillTraces, A20PercentMarkNeedsAnEarlierPushAbove50Percent) {
    CRingBuffer ring(C, true, true);
    // A single push to 90 % traces two marks but not the third.
    ASSERT_TRUE(ring.Push(Bytes(C * 9 / 10)));
    EXPECT_THAT(traces, ElementsAre(" ** ATO 75pc !!!! ** \n", " ** ATO 50pc !! ** \n"));
}

}  // namespace
}  // namespace tenrec::engine
