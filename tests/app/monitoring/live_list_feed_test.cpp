// The live list's feed and ring with the reader thread writing while the window reads: every
// summary read is whole (run under ThreadSanitizer too: no data race on the slots).

#include "app/monitoring/live_list_feed.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "protocol/capture_record.h"
#include "tests/support/record_file_builder.h"

namespace tenrec::monitoring::test {
namespace {

using test_support::ByteVector;

// A summary is whole when its fields all come from the same record.
bool Whole(const packet_list::LiveSummary& s) {
    const std::uint32_t sequenceNo = s.SequenceNo;
    const std::uint64_t timeStamp = s.TimeStamp;
    const std::uint8_t firstByte = s.KeptData[0];
    return timeStamp == std::uint64_t{sequenceNo} * 7 && firstByte == static_cast<std::uint8_t>(sequenceNo);
}

// The reader thread feeds 60 rounds of the same 3001 records while this thread keeps reading, so
// the ring wraps many times under concurrent reads; any summary whose fields disagree with each
// other counts as torn.
TEST(LiveListFeed, TheWindowNeverReadsAHalfWrittenSummaryWhileTheReaderWraps) {
    std::vector<ByteVector> records;
    const ByteVector urb = test_support::PlainUrb(24);
    // Record n carries time stamp 7n and data counting from n, so Whole can check any summary
    // against its own sequence number alone.
    for (std::uint32_t n = 1; n <= 3001; ++n) {
        test_support::RecordOptions options;
        options.timeStamp = std::uint64_t{n} * 7;
        records.push_back(test_support::CompletionRecord(
            n, urb, test_support::CountingBytes(32, static_cast<std::uint8_t>(n)), options));
    }
    std::atomic<bool> running{true};
    auto feed = std::make_unique<LiveListFeed>(running);
    // Reset({}) starts a run on an empty ring before the reader thread exists.
    feed->Reset({});

    std::atomic<bool> done{false};
    constexpr int kRounds = 60;
    std::thread reader([&] {
        for (int round = 0; round < kRounds; ++round) {
            for (const ByteVector& record : records) feed->OnRecord(record);
        }
        done.store(true);
    });
    std::uint64_t checked = 0;
    std::uint64_t torn = 0;
    auto snapshot = std::make_unique<packet_list::LiveRingSnapshot>();
    while (!done.load()) {
        // Reads every 97th slot on each pass rather than all of them, then a whole snapshot, so
        // both read paths run while the reader writes.
        for (std::uint32_t slot = 0; slot < packet_list::kLiveRingSlots; slot += 97) {
            const auto summary = feed->Ring().Slot(slot);
            // An empty optional or a slot without RECORD_VALID holds no record yet and is neither
            // counted nor checked.
            if (!summary || (summary->Flags & protocol::RECORD_VALID) == 0) continue;
            ++checked;
            if (!Whole(*summary)) ++torn;
        }
        feed->Ring().TakeSnapshot(*snapshot);
        for (const packet_list::LiveSummary& summary : snapshot->entries) {
            if ((summary.Flags & protocol::RECORD_VALID) == 0) continue;
            ++checked;
            if (!Whole(summary)) ++torn;
        }
    }
    reader.join();
    // Prints how many summaries were checked, so a pass over almost nothing is visible in the
    // output.
    EXPECT_EQ(torn, 0u) << "of " << checked;
    // 60 × 3001 = 180060 summaries are written, and every slot is expected to be filled
    // afterwards, while SummaryCount counts every summary written, not only those still held.
    EXPECT_EQ(feed->Ring().FillCount(), packet_list::kLiveRingSlots);
    EXPECT_EQ(feed->Ring().SummaryCount(), kRounds * records.size());

    // A new run starts from an empty ring.
    feed->Reset({});
    // A second Reset empties the ring, but slot 0 can still be read: it holds a zeroed summary
    // whose flags the loops above would skip.
    EXPECT_EQ(feed->Ring().FillCount(), 0u);
    const auto first = feed->Ring().Slot(0);
    ASSERT_TRUE(first.has_value());
    const std::uint16_t flags = first->Flags;  // a copy: the summary is packed
    EXPECT_EQ(flags, 0);
}

// With the running flag clear, OnRecord drops the record; the same record fed again after the flag
// is set is kept.
TEST(LiveListFeed, NothingIsAddedOnceTheMonitoringFlagIsClear) {
    std::atomic<bool> running{false};
    auto feed = std::make_unique<LiveListFeed>(running);
    feed->Reset({});
    feed->OnRecord(test_support::CompletionRecord(1, test_support::PlainUrb(24)));
    EXPECT_EQ(feed->Ring().FillCount(), 0u);
    running.store(true);
    feed->OnRecord(test_support::CompletionRecord(1, test_support::PlainUrb(24)));
    EXPECT_EQ(feed->Ring().FillCount(), 1u);
}

}  // namespace
}  // namespace tenrec::monitoring::test
