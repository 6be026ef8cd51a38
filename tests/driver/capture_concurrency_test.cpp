// Several threads submitting and completing URBs of one device at once: every record
// stays whole, every request gets its own SequenceNo, every completion pairs with it.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <thread>
#include <vector>

#include "capture_harness.h"

namespace tenrec::driver {
namespace {

using namespace protocol;

TEST(CaptureConcurrencyTest, RecordsStayWholeAndPairUp) {
    constexpr int kThreads = 4;
    constexpr int kUrbsPerThread = 2000;
    test::CaptureHarness h(16 * 1048576);
    h.SetMaxXferSize(256);
    h.Start();

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&h, t] {
            // Each thread fills its data with its own byte, so a torn record would show.
            std::vector<std::uint8_t> data(static_cast<std::size_t>(64 + 32 * t),
                                           static_cast<std::uint8_t>(0xA0 + t));
            for (int i = 0; i < kUrbsPerThread; ++i) {
                const bool in = (i % 2) != 0;
                auto urb = test::BulkUrb(0x100 + static_cast<std::uint64_t>(t), in ? 1u : 0u, data.data(),
                                         static_cast<std::uint32_t>(data.size()));
                CaptureEffects effects;
                auto* context = CaptureAtSubmission(h.state, h.pipes, urb.Get(), effects);
                CaptureAtCompletion(h.state, h.pipes, urb.Get(), context, effects);
            }
        });
    }
    for (auto& th : threads) th.join();

    const auto records = h.Records();
    ASSERT_EQ(records.size(), static_cast<std::size_t>(2 * kThreads * kUrbsPerThread));
    std::map<std::uint32_t, int> requests;     // SequenceNo -> thread of the request
    std::map<std::uint32_t, int> completions;  // SequenceNo -> thread of the completion
    for (const auto& r : records) {
        ASSERT_TRUE(r.complete);
        std::uint64_t pipe = 0;
        std::memcpy(&pipe, r.urb.data() + urb::kPipeHandle, sizeof pipe);
        const int thread = static_cast<int>(pipe - 0x100);
        for (auto byte : r.data) ASSERT_EQ(byte, 0xA0 + thread) << "record at " << r.offset;
        auto& seen = r.IsRequest() ? requests : completions;
        ASSERT_TRUE(seen.emplace(r.header.SequenceNo, thread).second)
            << "SequenceNo " << r.header.SequenceNo << " used twice";
    }
    ASSERT_EQ(requests.size(), static_cast<std::size_t>(kThreads * kUrbsPerThread));
    EXPECT_EQ(requests.begin()->first, 1u);
    EXPECT_EQ(requests.rbegin()->first, static_cast<std::uint32_t>(kThreads * kUrbsPerThread));
    EXPECT_EQ(requests, completions) << "every completion carries its own request's SequenceNo";
}

}  // namespace
}  // namespace tenrec::driver
