// Record time stamps: microseconds since the monitoring start, from the performance counter.
#include "driver/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "capture_harness.h"
#include "platform/kernel/clock.h"

namespace tenrec::driver {
namespace {

TEST(ClockTest, MicrosecondsFromCounterTicks) {
    // Frequency divided by 100 first, then difference times 10000.
    EXPECT_EQ(MicrosecondsSince(0, 10'000'000, 10'000'000), 1'000'000u);
    EXPECT_EQ(MicrosecondsSince(5, 5 + 1'234'567, 10'000'000), 123'456u);
    // 3579545 / 100 loses 45 counts per hundredth: one second reads 12 us long, as in every
    // capture written with this arithmetic.
    EXPECT_EQ(MicrosecondsSince(0, 3'579'545, 3'579'545), 1'000'012u);
    EXPECT_EQ(MicrosecondsSince(100, 50, 10'000'000), 0u) << "a counter behind the base gives 0";
    EXPECT_EQ(MicrosecondsSince(0, 1000, 99), 0u) << "a counter too slow for microseconds gives 0";
    // Thirty days at 10 MHz: the product would not fit 64 bits if taken naively at 1 GHz.
    const std::int64_t month = 30LL * 24 * 3600 * 1'000'000'000;
    EXPECT_EQ(MicrosecondsSince(0, month, 1'000'000'000), static_cast<std::uint64_t>(month / 1000));
}

TEST(ClockTest, RecordTimeStampCountsFromTheStart) {
    std::atomic<kernel::LONGLONG> now{1'000'000};
    kernel::SetClockHooks({[&now] { return now.load(); }, {}});
    test::CaptureHarness h;
    h.Start();
    now += 2'500'000;  // 250 ms at 10 MHz
    test::UrbBuilder abort(urb::URB_FUNCTION_ABORT_PIPE, test::kPipeRequestUrbSize);
    auto* context = h.Submit(abort);
    now += 15;  // 1.5 us
    h.Complete(abort, context);
    kernel::ResetClockHooks();
    const auto records = h.Records();
    ASSERT_EQ(records.size(), 2u);
    const std::uint64_t request = records[0].header.TimeStamp;
    const std::uint64_t completion = records[1].header.TimeStamp;
    EXPECT_EQ(request, 250'000u);
    EXPECT_EQ(completion, 250'001u);
}

}  // namespace
}  // namespace tenrec::driver
