// How a capture ends: trigger position, the post-trigger limit, a full linear buffer,
// a ring overrun, and how the status request reports each once.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "capture_harness.h"
#include "driver/pool.h"
#include "platform/kernel/pool.h"

namespace tenrec::driver {
namespace {

using namespace protocol;
using test::CaptureHarness;
using test::ParsedRecord;

// All bulk URBs in these tests use this one pipe.
constexpr std::uint64_t kPipe = 0x4000;  // unknown pipe: OUT by default

// A trigger on the URB function ABORT_PIPE (2), evaluated at submission and completion.
TriggerBlock FunctionTrigger(std::uint8_t position) {
    TriggerBlock t = DefaultTriggerBlock();
    t.TrgControl = TRG_CONTROL_ON;
    t.TrgPosition = position;
    t.TrgFunctionOn = 1;
    t.TrgFunction = urb::URB_FUNCTION_ABORT_PIPE;
    return t;
}

// A trigger on a USBD error status: it can fire only at completion.
TriggerBlock StatusTrigger(std::uint8_t position) {
    TriggerBlock t = DefaultTriggerBlock();
    t.TrgControl = TRG_CONTROL_ON;
    t.TrgPosition = position;
    t.TrgStatusOn = 1;
    t.TrgStatusMode = TRG_STATUS_MODE_ANY_ERROR;
    return t;
}

class CaptureStopTest : public ::testing::Test {
protected:
    // Sends an OUT bulk URB of n bytes from m_data and completes it at once.
    void Bulk(std::uint32_t n) {
        auto urb = test::BulkUrb(kPipe, 0, m_data.data(), n);
        h.RoundTrip(urb);
    }
    // Sets the error status between submission and completion, so only a completion-time check can
    // see it.
    void Stall() {
        auto urb = test::BulkUrb(kPipe, 0, m_data.data(), 16);
        auto* context = h.Submit(urb);
        urb.Status(0xC0000004);
        h.Complete(urb, context);
    }
    // Returns records.size() when no record is flagged; callers guard this with ASSERT_LT.
    static std::size_t TriggerIndex(const std::vector<ParsedRecord>& records) {
        for (std::size_t i = 0; i < records.size(); ++i) {
            if (records[i].Has(RECORD_TRIGGER)) return i;
        }
        return records.size();
    }

    CaptureHarness h;
    // 64 KiB, enough for the largest Bulk call.
    std::vector<std::uint8_t> m_data = std::vector<std::uint8_t>(65536, 0x5A);
};

// Bulk gives a request and a completion, and the stall gives its request and the triggering
// completion: 4 records with the trigger last. The first status read reports stop and triggered
// but not running. The second read has cleared stop but keeps triggered.
TEST_F(CaptureStopTest, PositionZeroAtCompletionEndsWithTheTriggerRecord) {
    h.SetTrigger(StatusTrigger(0));
    h.Start();
    Bulk(100);
    Stall();
    EXPECT_FALSE(h.state.running.load());
    Bulk(100);  // not recorded any more
    const auto records = h.Records();
    ASSERT_EQ(records.size(), 4u);
    EXPECT_TRUE(records.back().IsCompletion());
    EXPECT_TRUE(records.back().Has(RECORD_TRIGGER));
    EXPECT_EQ(TriggerIndex(records), 3u);

    const std::uint16_t first = h.StatusFlags();
    EXPECT_EQ(first & (MONITOR_FLAG_BIT_MONITOR_STOP | MONITOR_FLAG_BIT_TRIGGERED | MONITOR_FLAG_BIT_RUNNING),
              MONITOR_FLAG_BIT_MONITOR_STOP | MONITOR_FLAG_BIT_TRIGGERED);
    const std::uint16_t second = h.StatusFlags();
    EXPECT_EQ(second & MONITOR_FLAG_BIT_MONITOR_STOP, 0);
    EXPECT_NE(second & MONITOR_FLAG_BIT_TRIGGERED, 0) << "trigger stays detected until the next start";
}

TEST_F(CaptureStopTest, TriggerFiresOnceOnly) {
    TriggerBlock t = FunctionTrigger(100);
    h.SetTrigger(t);
    // The limit is large enough that all three aborts are recorded, giving 6 records.
    h.SetSizeLimit(true, 1 << 20);
    h.Start();
    for (int i = 0; i < 3; ++i) {
        test::UrbBuilder abort(urb::URB_FUNCTION_ABORT_PIPE, test::kPipeRequestUrbSize);
        h.RoundTrip(abort);
    }
    const auto records = h.Records();
    ASSERT_EQ(records.size(), 6u);
    int flagged = 0;
    for (const auto& r : records) flagged += r.Has(RECORD_TRIGGER) ? 1 : 0;
    EXPECT_EQ(flagged, 1);
    EXPECT_TRUE(records[0].Has(RECORD_TRIGGER));  // it fired at submission
}

// The loop is capped at 200 so that a missing stop fails the test instead of looping forever.
// Bytes counted from the trigger record on must stay below L/2 and be no more than two records
// short of it.
TEST_F(CaptureStopTest, PositionFiftyCapturesAboutHalfTheLimitAfterTheTrigger) {
    constexpr std::uint32_t kLimit = 200000;
    h.SetTrigger(StatusTrigger(50));
    h.SetSizeLimit(true, kLimit);
    h.Start();
    Bulk(1000);
    Stall();
    for (int i = 0; i < 200 && h.state.running.load(); ++i) Bulk(1000);
    EXPECT_FALSE(h.state.running.load());
    const auto records = h.Records();
    const std::size_t trigger = TriggerIndex(records);
    ASSERT_LT(trigger, records.size());
    std::uint64_t after = 0;
    for (std::size_t i = trigger; i < records.size(); ++i) after += records[i].header.RecordSize;
    // The counter starts at L/2 plus nothing (completion); every record is about 1180 bytes.
    EXPECT_LT(after, kLimit / 2);
    EXPECT_GT(after, kLimit / 2 - 2 * 1200);
    EXPECT_TRUE(records.back().complete);
}

// The stall comes first, so nearly the whole capture follows the trigger and its total lands
// within two records of the limit.
TEST_F(CaptureStopTest, PositionHundredCapturesAboutOneLimit) {
    constexpr std::uint32_t kLimit = 100000;
    h.SetTrigger(StatusTrigger(100));
    h.SetSizeLimit(true, kLimit);
    h.Start();
    Stall();
    for (int i = 0; i < 300 && h.state.running.load(); ++i) Bulk(1000);
    EXPECT_FALSE(h.state.running.load());
    std::uint64_t total = 0;
    for (const auto& r : h.Records()) total += r.header.RecordSize;
    EXPECT_LT(total, kLimit);
    EXPECT_GT(total, kLimit - 2 * 1200);
}

// The trigger sets stop at submission, and the completion then ends the run without recording. The
// firing request is the third and last record.
TEST_F(CaptureStopTest, SubmissionTriggerWithoutSizeLimitStillStops) {
    h.SetTrigger(FunctionTrigger(0));
    h.Start();
    Bulk(10);
    test::UrbBuilder abort(urb::URB_FUNCTION_ABORT_PIPE, test::kPipeRequestUrbSize);
    auto* context = h.Submit(abort);
    EXPECT_TRUE(h.state.stop.load());
    h.Complete(abort, context);
    const auto records = h.Records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_TRUE(records.back().IsRequest());
    EXPECT_TRUE(records.back().Has(RECORD_TRIGGER));
}

// Nothing but the driver stopping ends the loop. A full linear buffer sets monitor stop but not
// overrun stop, cuts the last record and counts it as dropped.
TEST_F(CaptureStopTest, LinearBufferFullStopsWithACutRecord) {
    h.Start(START_OPTION_START);
    while (h.state.running.load()) Bulk(65536);
    const std::uint16_t flags = h.StatusFlags();
    EXPECT_NE(flags & MONITOR_FLAG_BIT_MONITOR_STOP, 0);
    EXPECT_EQ(flags & MONITOR_FLAG_BIT_OVERRUN_STOP, 0);
    EXPECT_EQ(h.state.droppedRecords.load(), 1u) << "the cut record is counted";
    const auto records = h.Records();
    ASSERT_FALSE(records.empty());
    EXPECT_FALSE(records.back().complete);
    std::uint64_t total = 0;
    for (const auto& r : records) total += r.complete ? r.header.RecordSize : 0;
    EXPECT_LT(total, test::kTestBufferSize);
}

// The buffer ends full. The second status read shows both stop flags already cleared.
TEST_F(CaptureStopTest, RingWithStopOnOverrunEndsWithOverrunStop) {
    h.Start(kStartOptionsAppMonitor);  // ring, stop on overrun
    while (h.state.running.load()) Bulk(65536);
    const std::uint16_t flags = h.StatusFlags();
    EXPECT_NE(flags & MONITOR_FLAG_BIT_OVERRUN_STOP, 0);
    EXPECT_NE(flags & MONITOR_FLAG_BIT_MONITOR_STOP, 0);
    EXPECT_NE(flags & MONITOR_FLAG_BIT_RING_MODE, 0);
    EXPECT_EQ(h.state.buffer.Stored(), h.state.buffer.Capacity());
    EXPECT_EQ(h.StatusFlags() & (MONITOR_FLAG_BIT_OVERRUN_STOP | MONITOR_FLAG_BIT_MONITOR_STOP), 0);
}

// The bound on the first marker allows one record of at most 64 KiB of data plus 300 bytes of
// other record content.
TEST_F(CaptureStopTest, RingWithoutStopOnOverrunNeverStops) {
    h.Start(kStartOptionsDriverFreeRun);
    for (int i = 0; i < 100; ++i) Bulk(65536);  // about 3 times the buffer
    EXPECT_TRUE(h.state.running.load());
    EXPECT_EQ(h.state.buffer.Stored(), h.state.buffer.Capacity());
    // After the correction the stream starts at the oldest byte, usually inside a record:
    // the first "ZEB" is found within one record's length.
    h.state.buffer.CorrectReadPoint();
    const auto bytes = h.Drain();
    const char* zeb = "ZEB";
    const auto it = std::search(bytes.begin(), bytes.end(), zeb, zeb + 3);
    ASSERT_NE(it, bytes.end());
    const auto skip = static_cast<std::size_t>(it - bytes.begin());
    EXPECT_LT(skip, 65536u + 300u);
    std::string error;
    const auto records = test::ParseRecords(std::span(bytes).subspan(skip), &error);
    EXPECT_EQ(error, "");
    EXPECT_GT(records.size(), 20u);
}

// Only the first 16 bytes of OUT data are recorded and searched. The pattern at offset 40 does not
// fire; the one at offset 1 of the second URB does.
TEST_F(CaptureStopTest, PatternAtSubmissionSeesOnlyTheRecordedOutData) {
    h.SetMaxXferSize(16);
    TriggerBlock t = DefaultTriggerBlock();
    t.TrgControl = TRG_CONTROL_ON;
    t.TrgPatternOn = 1;
    t.TrgPatternLength = 3;
    t.TrgPattern = {0x41, 0x41, 0x42};
    t.TrgDirection = TRG_DIRECTION_OUT;
    h.SetTrigger(t);
    h.Start();
    std::vector<std::uint8_t> late(64, 0);
    // Comma expressions: three assignments in one statement.
    late[40] = 0x41, late[41] = 0x41, late[42] = 0x42;  // past the 16 recorded bytes
    auto a = test::BulkUrb(kPipe, 0, late.data(), 64);
    h.RoundTrip(a);
    EXPECT_FALSE(h.state.TriggerDetected());
    std::vector<std::uint8_t> early{0x41, 0x41, 0x41, 0x42, 0};
    auto b = test::BulkUrb(kPipe, 0, early.data(), 5);
    h.RoundTrip(b);
    EXPECT_TRUE(h.state.TriggerDetected());
    const auto records = h.Records();
    ASSERT_EQ(records.size(), 3u);  // position 0: the firing request record is the last
    EXPECT_TRUE(records[2].IsRequest());
    EXPECT_TRUE(records[2].Has(RECORD_TRIGGER));
}

// The pool refuses a record header: by fault injection, or because the capture buffer and the
// rest left nothing of the limited non-paged pool. Either way the driver's memory error ends
// the run, reported once.
TEST(HeaderAllocationFailureTest, StopsWithAMemoryError) {
    // Each cause is armed only after one URB has been recorded, so it is the second submission's
    // header that fails.
    struct Cause {
        const char* name;
        void (*arm)();
    };
    const Cause causes[] = {
        {"fault injection", [] { kernel::PoolFailNextAllocations(1, kPoolTag); }},
        {"pool exhausted", [] { kernel::PoolSetNonPagedLimit(kernel::NonPagedPoolUsage().inUse); }},
    };
    for (const Cause& cause : causes) {
        SCOPED_TRACE(cause.name);
        CaptureHarness h;
        std::vector<std::uint8_t> data(16, 0x5A);
        h.Start();
        auto first = test::BulkUrb(kPipe, 0, data.data(), 10);
        h.RoundTrip(first);
        cause.arm();
        auto urb = test::BulkUrb(kPipe, 0, data.data(), 10);
        EXPECT_EQ(h.Submit(urb), nullptr);
        // Both kinds of injection are removed before the completion and status reads, so those
        // calls are not refused.
        kernel::PoolResetFaultInjection();
        kernel::PoolSetNonPagedLimit(0);
        EXPECT_TRUE(h.state.stop.load());
        // The context is null because the failed submission returned none. The completion still
        // ends the run.
        h.Complete(urb, nullptr);
        EXPECT_FALSE(h.state.running.load());
        const std::uint16_t flags = h.StatusFlags();
        EXPECT_EQ(flags & (MONITOR_FLAG_BIT_MEMORY_ERROR | MONITOR_FLAG_BIT_MONITOR_STOP),
                  MONITOR_FLAG_BIT_MEMORY_ERROR | MONITOR_FLAG_BIT_MONITOR_STOP);
        // The memory error is reported once: the second read has cleared it. The first URB's 2
        // records remain, and one record is counted as dropped.
        EXPECT_EQ(h.StatusFlags() & MONITOR_FLAG_BIT_MEMORY_ERROR, 0);
        EXPECT_EQ(h.Records().size(), 2u) << "the failed URB leaves no record";
        EXPECT_EQ(h.state.droppedRecords.load(), 1u);
    }
}

// A new start clears the trigger, the stop flag and the buffer, and numbering starts again at
// SequenceNo 1.
TEST_F(CaptureStopTest, NextStartClearsTheStopAndTriggerStates) {
    h.SetTrigger(StatusTrigger(0));
    h.Start();
    Stall();
    ASSERT_TRUE(h.state.TriggerDetected());
    EXPECT_EQ(h.Start(), ZEB_RESULT_DONE);
    EXPECT_FALSE(h.state.TriggerDetected());
    EXPECT_FALSE(h.state.stop.load());
    EXPECT_EQ(h.state.buffer.Stored(), 0u);
    Stall();
    const auto records = h.Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].header.SequenceNo, 1u);
    EXPECT_TRUE(records[1].Has(RECORD_TRIGGER));
}

// Boot logging is set after the start. A trigger stop queues a log write-out only when a file is
// written; otherwise boot logging stays on.
TEST_F(CaptureStopTest, TriggerStopEndsConnectionLoggingOnlyWhenItWritesAFile) {
    for (bool writesFile : {false, true}) {
        // Each case gets its own harness; only the fixture's m_data is used.
        CaptureHarness g;
        g.SetTrigger(StatusTrigger(0));
        g.Start();
        g.state.bootLog.store(true);
        g.state.bootLogWritesFile.store(writesFile);
        auto urb = test::BulkUrb(kPipe, 0, m_data.data(), 8);
        auto* context = g.Submit(urb);
        urb.Status(0xC0000004);
        g.Complete(urb, context);
        EXPECT_EQ(g.effects.queueLogWriteOut, writesFile);
        EXPECT_EQ(g.state.bootLog.load(), !writesFile);
    }
}

}  // namespace
}  // namespace tenrec::driver
