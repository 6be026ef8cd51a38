// Request and completion records as the capture builds them from URBs: data placement,
// direction, pipes, setup flags, sequence numbers and what the filter learns.
#include "driver/urb_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "capture_harness.h"
#include "protocol/control_blocks.h"

namespace tenrec::driver {
namespace {

using namespace protocol;
using namespace urb;
using test::CaptureHarness;
using test::ParsedRecord;
using test::UrbBuilder;

// Opaque pipe handles. SetUp maps the first to endpoint 0x02 and the second to 0x81, so a test
// chooses OUT or IN by the handle it names.
constexpr std::uint64_t kBulkOutPipe = 0x1000;
constexpr std::uint64_t kBulkInPipe = 0x2000;

// Fills n bytes counting up from first, wrapping at 256 because the element is uint8_t. Bytes(4)
// is 1,2,3,4, so a cut record can be compared with Bytes(k) directly.
std::vector<std::uint8_t> Bytes(std::size_t n, std::uint8_t first = 1) {
    std::vector<std::uint8_t> v(n);
    std::iota(v.begin(), v.end(), first);
    return v;
}

class UrbCaptureTest : public ::testing::Test {
protected:
    // Runs the select-configuration URB before Start, so the pipe table is filled while capture is
    // off and no record of it appears; only then does Start run, and it must return DONE or every
    // test in this fixture stops.
    void SetUp() override {
        // One interface with a bulk OUT and a bulk IN pipe, learned as during enumeration.
        const auto descriptor = test::ConfigurationDescriptor(1, 1);
        test::InterfaceSetup iface;
        iface.pipes = {{kBulkOutPipe, 0x02, kPipeTypeBulk}, {kBulkInPipe, 0x81, kPipeTypeBulk}};
        auto select = test::SelectConfigurationUrb(descriptor.data(), {iface});
        h.RoundTrip(select);
        ASSERT_EQ(h.Start(), ZEB_RESULT_DONE);
    }

    // Each test gets a fresh harness and fixture, so record numbering and the pipe table start
    // from SetUp's state alone.
    CaptureHarness h;
};

// Abort-pipe has no transfer buffer. Both records carry no data and no direction or setup bits,
// yet the pipe is still resolved from the handle alone to endpoint 0x81 and type bulk.
TEST_F(UrbCaptureTest, UrbWithoutTransferBuffer) {
    UrbBuilder abort(URB_FUNCTION_ABORT_PIPE, test::kPipeRequestUrbSize);
    abort.PipeHandle(kBulkInPipe);
    h.RoundTrip(abort);
    const auto records = h.Records();
    ASSERT_EQ(records.size(), 2u);
    for (const auto& r : records) {
        EXPECT_EQ(r.header.TransferBufferLength, 0u);
        EXPECT_EQ(r.header.DataOffset, 0u);
        EXPECT_EQ(r.header.DataLength, 0u);
        // With no data, the record size is 52 plus the copied URB and DataOffset stays 0. The same
        // size is checked for unpaired completions further down.
        EXPECT_EQ(r.header.RecordSize, 52u + test::kPipeRequestUrbSize);
        EXPECT_TRUE(r.Has(RECORD_PIPE_KNOWN));
        EXPECT_EQ(r.header.EndpointAddress, 0x81);
        EXPECT_EQ(r.header.PipeType, kPipeTypeBulk);
        EXPECT_EQ(r.header.Flags & (RECORD_DIR_IN | RECORD_DIR_OUT | RECORD_SETUP), 0);
    }
    // The request and completion records differ only in the REQUEST versus COMPLETION bit.
    EXPECT_EQ(records[0].header.Flags, RECORD_VALID | RECORD_REQUEST | RECORD_PIPE_KNOWN);
    EXPECT_EQ(records[1].header.Flags, RECORD_VALID | RECORD_COMPLETION | RECORD_PIPE_KNOWN);
    // A round trip's completion repeats its request's number. The first request of a run is 1.
    EXPECT_EQ(records[0].header.SequenceNo, 1u);
    EXPECT_EQ(records[1].header.SequenceNo, 1u);
}

// Transfer flags 0 on the OUT pipe: the request record carries all 100 bytes, and the completion
// carries only the length and the direction.
TEST_F(UrbCaptureTest, BulkOutDataTravelsInTheRequest) {
    const auto data = Bytes(100);
    auto bulk = test::BulkUrb(kBulkOutPipe, 0, data.data(), 100);
    h.RoundTrip(bulk);
    const auto records = h.Records();
    ASSERT_EQ(records.size(), 2u);
    const auto& req = records[0];
    EXPECT_TRUE(req.IsRequest());
    EXPECT_EQ(req.header.DataLength, 100u);
    // The data follows the 44-byte header and the URB copy: offset 44 + kTransferUrbSize.
    EXPECT_EQ(req.header.DataOffset, 44u + test::kTransferUrbSize);
    EXPECT_EQ(req.data, data);
    EXPECT_TRUE(req.Has(RECORD_DIR_OUT));
    const auto& done = records[1];
    EXPECT_TRUE(done.IsCompletion());
    EXPECT_EQ(done.header.DataLength, 0u);
    EXPECT_EQ(done.header.DataOffset, 0u);
    // The completion still reports the buffer length, 100, even though it holds no bytes.
    EXPECT_EQ(done.header.TransferBufferLength, 100u);
    EXPECT_TRUE(done.Has(RECORD_DIR_OUT));
    EXPECT_FALSE(done.Has(RECORD_DIR_IN));
}

// The limit is set between Stop and Start so that it governs the run that follows. Here the buffer
// is 16384, the device fills 12288 and the limit is 4096, so the completion stores only the first
// 4096 bytes.
TEST_F(UrbCaptureTest, BulkInDataTravelsInTheCompletionUpToTheLimit) {
    h.Stop();
    h.SetMaxXferSize(4096);
    h.Start();
    auto data = Bytes(16384);
    auto bulk = test::BulkUrb(kBulkInPipe, USBD_TRANSFER_DIRECTION_IN, data.data(), 16384);
    auto* context = h.Submit(bulk);
    // Shrinks the URB's length before completion to model a short IN read. The completion record
    // must report 12288, not 16384.
    bulk.TransferBufferLength(12288).Status(0);
    h.Complete(bulk, context);
    const auto records = h.Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].header.DataLength, 0u);
    EXPECT_EQ(records[0].header.TransferBufferLength, 16384u);
    // An IN request record sets neither direction bit. The direction appears on the completion,
    // which carries the data.
    EXPECT_EQ(records[0].header.Flags & (RECORD_DIR_IN | RECORD_DIR_OUT), 0);
    EXPECT_EQ(records[1].header.TransferBufferLength, 12288u);
    EXPECT_EQ(records[1].header.DataLength, 4096u);
    EXPECT_TRUE(records[1].Has(RECORD_DIR_IN));
    EXPECT_EQ(records[1].data, std::vector<std::uint8_t>(data.begin(), data.begin() + 4096));
    // The URB copy is taken at the moment of recording: the completion shows the new length.
    EXPECT_EQ(std::memcmp(records[1].urb.data() + kTransferBufferLength, "\x00\x30\x00\x00", 4), 0);
}

// Endpoint 0x81 with no IN flag: at submission the endpoint direction stops the data from being
// taken, so the request holds nothing and lacks DIR_OUT.
TEST_F(UrbCaptureTest, InByEndpointCarriesNoDataAtSubmission) {
    auto data = Bytes(64);
    auto bulk = test::BulkUrb(kBulkInPipe, 0, data.data(), 64);  // IN endpoint, no IN flag
    auto* context = h.Submit(bulk);
    // The context is the in-flight request record, readable before completion.
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->header.DataLength, 0u);
    EXPECT_EQ(context->header.Flags & RECORD_DIR_OUT, 0);
    h.Complete(bulk, context);
    const auto records = h.Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].header.DataLength, 0u);
    // At completion only the flags decide the direction, so the data is taken as OUT there.
    EXPECT_EQ(records[1].header.DataLength, 64u);
    EXPECT_TRUE(records[1].Has(RECORD_DIR_OUT));
}

// Setup bytes 6–7 give wLength 10, and the buffer also holds 10 bytes. With a limit of 4 the
// request keeps Bytes(4) and still reports a TransferBufferLength of 10.
TEST_F(UrbCaptureTest, OutControlTransferIsCutToTheLimit) {
    h.Stop();
    h.SetMaxXferSize(4);
    h.Start();
    const std::uint8_t setup[8] = {0x21, 0x09, 0, 2, 0, 0, 10, 0};
    const auto data = Bytes(10);
    auto control = test::ControlUrb(setup, 0, data.data(), 10);
    h.RoundTrip(control);
    const auto records = h.Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].header.TransferBufferLength, 10u);
    EXPECT_EQ(records[0].header.DataLength, 4u);
    EXPECT_EQ(records[0].data, Bytes(4));
    // The record size adds the 4 kept bytes and 8 more to the header and control URB copy: 44 +
    // kControlUrbSize + 4 + 8.
    EXPECT_EQ(records[0].header.RecordSize, 44u + test::kControlUrbSize + 4 + 8);
    // Default pipe: endpoint 0, control, known.
    EXPECT_TRUE(records[0].Has(RECORD_PIPE_KNOWN | RECORD_SETUP));
    // A control transfer carries its own setup packet, so the DERIVED bit stays clear. Compare the
    // function table further down.
    EXPECT_FALSE(records[0].Has(RECORD_SETUP_DERIVED));
    EXPECT_EQ(records[0].header.EndpointAddress, 0);
    // An OUT control completion carries no bytes but keeps DIR_OUT.
    EXPECT_EQ(records[1].header.DataLength, 0u);
    EXPECT_TRUE(records[1].Has(RECORD_DIR_OUT));
}

// The IN flag is set, so the request record is empty and the completion carries all 8 bytes, which
// are under the default limit.
TEST_F(UrbCaptureTest, InControlTransferRecordsDataAtCompletion) {
    const std::uint8_t setup[8] = {0xC0, 0x01, 0, 0, 0, 0, 8, 0};
    auto data = Bytes(8);
    auto control = test::ControlUrb(setup, USBD_TRANSFER_DIRECTION_IN, data.data(), 8);
    h.RoundTrip(control);
    const auto records = h.Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].header.DataLength, 0u);
    EXPECT_EQ(records[1].header.DataLength, 8u);
    EXPECT_EQ(records[1].data, data);
    EXPECT_TRUE(records[1].Has(RECORD_DIR_IN));
}

// Submitting while stopped yields a null context. Completing with that null context after Start
// still writes a completion, numbered 0 and without data even though 32 IN bytes are there.
TEST_F(UrbCaptureTest, CompletionOfAnUnrecordedRequestHasSequenceZeroAndNoData) {
    h.Stop();
    auto data = Bytes(32);
    auto bulk = test::BulkUrb(kBulkInPipe, USBD_TRANSFER_DIRECTION_IN, data.data(), 32);
    auto* context = h.Submit(bulk);
    EXPECT_EQ(context, nullptr);
    h.Start();
    h.Complete(bulk, context);
    const auto records = h.Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records[0].IsCompletion());
    EXPECT_EQ(records[0].header.SequenceNo, 0u);
    EXPECT_EQ(records[0].header.DataLength, 0u);
    // The direction is still known from the flags with no request to pair with.
    EXPECT_TRUE(records[0].Has(RECORD_DIR_IN));
}

// The first run numbers its requests 1, 2 and 3. A submit while stopped takes no number. After
// Start, Records() is expected to hold only the new run's pair, both numbered 1.
TEST_F(UrbCaptureTest, SequenceNumbersRestartAtEveryStart) {
    auto data = Bytes(4);
    auto bulk = test::BulkUrb(kBulkOutPipe, 0, data.data(), 4);
    h.RoundTrip(bulk);
    h.RoundTrip(bulk);
    auto* open = h.Submit(bulk);
    // Two completed round trips used 1 and 2, so the third submission gets 3.
    EXPECT_EQ(open->header.SequenceNo, 3u);
    h.Complete(bulk, open);
    h.Stop();
    auto* whileStopped = h.Submit(bulk);  // no request record, no number
    EXPECT_EQ(whileStopped, nullptr);
    h.Start();
    h.RoundTrip(bulk);
    const auto records = h.Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].header.SequenceNo, 1u);
    EXPECT_EQ(records[1].header.SequenceNo, 1u);
}

// A URB that stays pending across runs (a mouse's interrupt read) completes in a later run
// than the one that numbered it. The numbers restarted in between, so its old number may be
// a request of the new run: the completion must pair with nothing, as an unrecorded one.
struct CrossRunCase {
    // The test name suffix, printed through PrintTo and the instantiation's name generator.
    std::string name;
    // Passed to both Start calls, so both runs use the same mode.
    std::uint16_t startOptions;
    bool endedByStopCondition;  // the first run ends by its trigger, else by the stop request
};

// Lets gtest print a failing case by its name instead of its raw bytes.
void PrintTo(const CrossRunCase& c, std::ostream* os) { *os << c.name; }

// Builds on UrbCaptureTest, so each case starts with both bulk pipes known and capture running;
// the case stops it and restarts with its own options.
class CrossRunTest : public UrbCaptureTest, public ::testing::WithParamInterface<CrossRunCase> {};

TEST_P(CrossRunTest, CompletionOfARequestFromAnEarlierRunPairsWithNothing) {
    const CrossRunCase& c = GetParam();
    h.Stop();
    // The trigger is on, at position 0, and fires on ABORT_PIPE. The test relies on an abort round
    // trip ending the run, as asserted after it.
    if (c.endedByStopCondition) {
        TriggerBlock trigger = DefaultTriggerBlock();
        trigger.TrgControl = TRG_CONTROL_ON;
        trigger.TrgPosition = 0;
        trigger.TrgFunctionOn = 1;
        trigger.TrgFunction = URB_FUNCTION_ABORT_PIPE;
        h.SetTrigger(trigger);
    }
    ASSERT_EQ(h.Start(c.startOptions), ZEB_RESULT_DONE);
    auto inData = Bytes(16);
    auto pendingIn = test::BulkUrb(kBulkInPipe, USBD_TRANSFER_DIRECTION_IN, inData.data(), 16);
    auto outData = Bytes(8, 0x40);
    auto pendingOut = test::BulkUrb(kBulkOutPipe, 0, outData.data(), 8);
    // Both URBs are numbered in the first run (the IN read gets 1) and stay uncompleted until
    // after the restart.
    RequestContext* in = h.Submit(pendingIn);
    RequestContext* out = h.Submit(pendingOut);
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(in->header.SequenceNo, 1u);
    if (c.endedByStopCondition) {
        UrbBuilder abort(URB_FUNCTION_ABORT_PIPE, test::kPipeRequestUrbSize);
        abort.PipeHandle(kBulkInPipe);
        h.RoundTrip(abort);
        // The abort's own records belong to the first run and are dropped by the Drain below.
        ASSERT_FALSE(h.state.running.load()) << "the trigger ended the first run";
    } else {
        h.Stop();
    }
    (void)h.Drain();

    // A new run resets numbering to 1.
    ASSERT_EQ(h.Start(c.startOptions), ZEB_RESULT_DONE);
    auto freshData = Bytes(16, 0x80);
    auto fresh = test::BulkUrb(kBulkInPipe, USBD_TRANSFER_DIRECTION_IN, freshData.data(), 16);
    RequestContext* next = h.Submit(fresh);
    ASSERT_NE(next, nullptr);
    // The fresh read takes the same number the pending IN read had, so pairing by number alone
    // would wrongly match them.
    ASSERT_EQ(next->header.SequenceNo, 1u) << "the number the pending read had in the first run";
    // The old completions arrive before the fresh one, while the fresh request is still open.
    h.Complete(pendingIn, in);
    h.Complete(pendingOut, out);
    h.Complete(fresh, next);

    const auto records = h.Records();
    // The expected records are the fresh request, the two unpaired completions and the fresh
    // completion.
    ASSERT_EQ(records.size(), 4u);
    EXPECT_TRUE(records[0].IsRequest());
    for (std::size_t i = 1; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(records[i].IsCompletion());
        EXPECT_EQ(records[i].header.SequenceNo, 0u);
        EXPECT_EQ(records[i].header.DataLength, 0u);
        EXPECT_EQ(records[i].header.DataOffset, 0u);
        // An unpaired completion has the same size as a no-data record: 52 plus the transfer URB
        // copy.
        EXPECT_EQ(records[i].header.RecordSize, 52u + test::kTransferUrbSize);
    }
    EXPECT_TRUE(records[1].Has(RECORD_DIR_IN));
    EXPECT_TRUE(records[2].Has(RECORD_DIR_OUT));
    EXPECT_EQ(records[3].header.SequenceNo, 1u);
    EXPECT_EQ(records[3].data, freshData) << "the new run's own read pairs and carries its data";
}

// Each start option is ended by Stop, and the one-shot and app-monitor modes are also ended by the
// trigger.
INSTANTIATE_TEST_SUITE_P(
    EveryMode, CrossRunTest,
    ::testing::Values(CrossRunCase{"DriverOneShotStopped", kStartOptionsDriverOneShot, false},
                      CrossRunCase{"DriverFreeRunStopped", kStartOptionsDriverFreeRun, false},
                      CrossRunCase{"AppMonitorStopped", kStartOptionsAppMonitor, false},
                      CrossRunCase{"DriverOneShotEndedByTrigger", kStartOptionsDriverOneShot, true},
                      CrossRunCase{"AppMonitorEndedByTrigger", kStartOptionsAppMonitor, true}),
    [](const auto& p) { return p.param.name; });

// Twenty round trips give 40 records, and each timestamp must be at least the one before it.
TEST_F(UrbCaptureTest, TimeStampsDoNotGoBack) {
    auto data = Bytes(4);
    auto bulk = test::BulkUrb(kBulkOutPipe, 0, data.data(), 4);
    for (int i = 0; i < 20; ++i) h.RoundTrip(bulk);
    std::uint64_t last = 0;
    for (const auto& r : h.Records()) {
        const std::uint64_t stamp = r.header.TimeStamp;  // packed field: copy before binding
        EXPECT_GE(stamp, last);
        last = stamp;
    }
}

// --- setup flags by function ----------------------------------------------------

struct SetupFlagsCase {
    std::string name;
    std::uint16_t function;
    std::uint16_t request;     // RECORD_SETUP / RECORD_SETUP_DERIVED of the request record
    std::uint16_t completion;  // ... of the completion record
};

// This is not the pipe fixture. Each case builds its own harness with an empty pipe table and only
// Starts it.
class SetupFlagsTest : public ::testing::TestWithParam<SetupFlagsCase> {};

// S expects only the setup bit; SD expects setup plus derived and is also the mask applied to
// Flags.
constexpr std::uint16_t S = RECORD_SETUP;
constexpr std::uint16_t SD = RECORD_SETUP | RECORD_SETUP_DERIVED;

// Every function gets the same 136-byte URB with an 8-byte length over a 64-byte buffer. Only the
// two setup bits of each record are compared.
TEST_P(SetupFlagsTest, ByFunction) {
    const auto& c = GetParam();
    CaptureHarness h;
    h.Start();
    std::vector<std::uint8_t> buffer(64);
    // 136 bytes is assumed large enough for any function in the table, so no case is cut short by
    // its URB length.
    UrbBuilder urb(c.function, 136);
    urb.TransferBufferLength(8).TransferBuffer(buffer.data());
    h.RoundTrip(urb);
    const auto records = h.Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].header.Flags & SD, c.request);
    EXPECT_EQ(records[1].header.Flags & SD, c.completion);
}

// Control transfers keep S on both records. Vendor and class functions get SD on the request but
// plain S on the completion. Standard descriptor, feature, status and interface functions get SD,
// and get-configuration gets S, only on the request. Select-interface and the sync functions keep
// SD on both. Bulk and the feature-descriptor function get none.
INSTANTIATE_TEST_SUITE_P(
    RecordFlagTable, SetupFlagsTest,
    ::testing::Values(
        SetupFlagsCase{"SelectInterface", URB_FUNCTION_SELECT_INTERFACE, SD, SD},
        SetupFlagsCase{"SyncResetPipe", URB_FUNCTION_SYNC_RESET_PIPE, SD, SD},
        SetupFlagsCase{"SyncClearStall", URB_FUNCTION_SYNC_CLEAR_STALL, SD, SD},
        SetupFlagsCase{"ControlTransfer", URB_FUNCTION_CONTROL_TRANSFER, S, S},
        SetupFlagsCase{"ControlTransferEx", URB_FUNCTION_CONTROL_TRANSFER_EX, S, S},
        SetupFlagsCase{"VendorDevice", URB_FUNCTION_VENDOR_DEVICE, SD, S},
        SetupFlagsCase{"ClassOther", URB_FUNCTION_CLASS_OTHER, SD, S},
        SetupFlagsCase{"GetConfiguration", URB_FUNCTION_GET_CONFIGURATION, S, 0},
        SetupFlagsCase{"GetDescriptorFromDevice", URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE, SD, 0},
        SetupFlagsCase{"SetDescriptorToInterface", URB_FUNCTION_SET_DESCRIPTOR_TO_INTERFACE, SD, 0},
        SetupFlagsCase{"ClearFeatureToOther", URB_FUNCTION_CLEAR_FEATURE_TO_OTHER, SD, 0},
        SetupFlagsCase{"GetStatusFromEndpoint", URB_FUNCTION_GET_STATUS_FROM_ENDPOINT, SD, 0},
        SetupFlagsCase{"GetInterface", URB_FUNCTION_GET_INTERFACE, SD, 0},
        SetupFlagsCase{"BulkTransfer", URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER, 0, 0},
        SetupFlagsCase{"MsFeatureDescriptor", URB_FUNCTION_GET_MS_FEATURE_DESCRIPTOR, 0, 0}),
    [](const auto& p) { return p.param.name; });

// A configuration whose value is 2 stamps ConfigValue 2 on both records, and the completion gets
// SD. A null descriptor stamps 0 on both records.
TEST(SelectConfigurationCaptureTest, RecordsCarryTheConfigurationValue) {
    CaptureHarness h;
    h.Start();
    const auto descriptor = test::ConfigurationDescriptor(0, 2);
    auto select = test::SelectConfigurationUrb(descriptor.data(), {});
    h.RoundTrip(select);
    auto unconfigure = test::SelectConfigurationUrb(nullptr, {});
    h.RoundTrip(unconfigure);
    const auto records = h.Records();
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].header.ConfigValue, 2u);
    EXPECT_EQ(records[1].header.ConfigValue, 2u);
    EXPECT_TRUE(records[1].Has(SD));
    EXPECT_EQ(records[2].header.ConfigValue, 0u);
    EXPECT_EQ(records[3].header.ConfigValue, 0u);
}

// --- learning pipes and identity ------------------------------------------------

TEST(PipeLearningTest, TwoInterfacesOfTwoPipesEnterFourPipesEvenWhileOff) {
    // Two interfaces of two pipes each are selected while capture is off; learning must still
    // enter all four.
    CaptureHarness h;
    const auto descriptor = test::ConfigurationDescriptor(2, 1);
    test::InterfaceSetup first;
    first.pipes = {{0xA1, 0x01, kPipeTypeBulk}, {0xA2, 0x82, kPipeTypeBulk}};
    test::InterfaceSetup second;
    second.number = 1;
    second.pipes = {{0xB1, 0x83, kPipeTypeInterrupt}, {0xB2, 0x04, kPipeTypeIsochronous}};
    auto select = test::SelectConfigurationUrb(descriptor.data(), {first, second});
    h.RoundTrip(select);  // monitoring is off
    // Four entries, one per pipe handle.
    EXPECT_EQ(h.pipes.Used(), 4u);

    h.Start();
    std::vector<std::uint8_t> data(8);
    // Each iteration's Records() is expected to hold only that iteration's two records, so each
    // lookup of handle, endpoint and type is checked on its own.
    for (auto [handle, ep, type] :
         {std::tuple{0xA1, 0x01, kPipeTypeBulk}, std::tuple{0xB1, 0x83, kPipeTypeInterrupt},
          std::tuple{0xB2, 0x04, kPipeTypeIsochronous}}) {
        auto bulk = test::BulkUrb(static_cast<std::uint64_t>(handle), 0, data.data(), 8);
        h.RoundTrip(bulk);
        const auto records = h.Records();
        ASSERT_EQ(records.size(), 2u);
        EXPECT_TRUE(records[0].Has(RECORD_PIPE_KNOWN));
        EXPECT_EQ(records[0].header.EndpointAddress, ep);
        EXPECT_EQ(records[0].header.PipeType, type);
    }
}

// One interface lists 33 pipes with handles 0x501 to 0x521. The table stops at kEntries, so 0x521
// is left out while 0x520 is found.
TEST(PipeLearningTest, TheThirtyThirdPipeIsNotEntered) {
    CaptureHarness h;
    test::InterfaceSetup iface;
    for (std::uint64_t i = 1; i <= 33; ++i)
        iface.pipes.push_back({0x500 + i, static_cast<std::uint8_t>(i), 2});
    auto select = test::SelectInterfaceUrb(iface);
    h.RoundTrip(select);
    EXPECT_EQ(h.pipes.Used(), PipeTable::kEntries);
    h.Start();
    std::vector<std::uint8_t> data(8);
    auto last = test::BulkUrb(0x500 + 33, 0, data.data(), 8);
    h.RoundTrip(last);
    auto known = test::BulkUrb(0x500 + 32, 0, data.data(), 8);
    h.RoundTrip(known);
    const auto records = h.Records();
    ASSERT_EQ(records.size(), 4u);
    // An unknown handle gives a record without PIPE_KNOWN and with endpoint 0.
    EXPECT_FALSE(records[0].Has(RECORD_PIPE_KNOWN));
    EXPECT_EQ(records[0].header.EndpointAddress, 0);
    EXPECT_TRUE(records[2].Has(RECORD_PIPE_KNOWN));
    EXPECT_EQ(records[2].header.EndpointAddress, 32);
}

// Reselecting the same handle with a new endpoint and type updates the entry in place instead of
// adding a second one.
TEST(PipeLearningTest, ReselectingRefreshesAnEntry) {
    CaptureHarness h;
    test::InterfaceSetup iface;
    iface.pipes = {{0x77, 0x01, kPipeTypeBulk}};
    auto first = test::SelectInterfaceUrb(iface);
    h.RoundTrip(first);
    iface.pipes = {{0x77, 0x85, kPipeTypeInterrupt}};
    auto second = test::SelectInterfaceUrb(iface);
    h.RoundTrip(second);
    EXPECT_EQ(h.pipes.Used(), 1u);
    const auto info = h.pipes.Find(0x77);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->endpointAddress, 0x85);
    EXPECT_EQ(info->pipeType, kPipeTypeInterrupt);
}

// The interface claims 1000 pipes, but the URB holds one pipe entry. Learning reads only the
// entries that fit in the URB, so one pipe is entered.
TEST(PipeLearningTest, PipeCountsBeyondTheUrbAreNotRead) {
    CaptureHarness h;
    test::InterfaceSetup iface;
    iface.pipes = {{0x91, 0x01, kPipeTypeBulk}};
    auto select = test::SelectInterfaceUrb(iface);
    select.Put<std::uint32_t>(kSelectInterfaceInterface + kInterfaceNumberOfPipes, 1000);
    h.RoundTrip(select);
    EXPECT_EQ(h.pipes.Used(), 1u);
}

// The identity starts with class 0. Select-interface copies class, subclass and protocol, here 8,
// 6 and 0x50.
TEST(IdentityLearningTest, SelectInterfaceGivesClassSubclassProtocol) {
    CaptureHarness h;
    EXPECT_EQ(h.state.identity.interfaceClass.load(), 0);
    test::InterfaceSetup iface;
    iface.interfaceClass = 8;
    iface.subClass = 6;
    iface.protocol = 0x50;
    auto select = test::SelectInterfaceUrb(iface);
    h.RoundTrip(select);
    EXPECT_EQ(h.state.identity.interfaceClass.load(), 8);
    EXPECT_EQ(h.state.identity.interfaceSubClass.load(), 6);
    EXPECT_EQ(h.state.identity.interfaceProtocol.load(), 0x50);
}

// An 18-byte device descriptor. Bytes 8–9 (0x34, 0x12) read little-endian give idVendor 0x1234,
// and bytes 10–11 give idProduct 0x5678, as the assertions below expect.
std::vector<std::uint8_t> DeviceDescriptor() {
    return {18, 1, 0x00, 0x02, 0, 0, 0, 64, 0x34, 0x12, 0x78, 0x56, 0x00, 0x01, 1, 2, 3, 1};
}

// Vendor and product start at 0xFFFF. An 8-byte read of the device descriptor stops before them
// and changes nothing; the full 18-byte read sets both.
TEST(IdentityLearningTest, ShortDeviceDescriptorReadTeachesNothing) {
    CaptureHarness h;
    auto descriptor = DeviceDescriptor();
    const std::uint8_t first[8] = {0x80, 6, 0x00, 0x01, 0, 0, 8, 0};
    auto shortRead = test::ControlUrb(first, USBD_TRANSFER_DIRECTION_IN, descriptor.data(), 8);
    h.RoundTrip(shortRead);
    EXPECT_EQ(h.state.identity.idVendor.load(), 0xFFFF);
    EXPECT_EQ(h.state.identity.idProduct.load(), 0xFFFF);

    const std::uint8_t full[8] = {0x80, 6, 0x00, 0x01, 0, 0, 18, 0};
    auto fullRead = test::ControlUrb(full, USBD_TRANSFER_DIRECTION_IN, descriptor.data(), 18);
    h.RoundTrip(fullRead);
    EXPECT_EQ(h.state.identity.idVendor.load(), 0x1234);
    EXPECT_EQ(h.state.identity.idProduct.load(), 0x5678);
}

// The buffer holds all 18 bytes, but the setup's wLength of 8 is what gets checked, so nothing is
// learned.
TEST(IdentityLearningTest, ControlTransferNeedsItsOwnLengthOfTwelve) {
    CaptureHarness h;
    auto descriptor = DeviceDescriptor();
    const std::uint8_t setup[8] = {0x80, 6, 0x00, 0x01, 0, 0, 8, 0};  // wLength 8, buffer 18
    auto urb = test::ControlUrb(setup, USBD_TRANSFER_DIRECTION_IN, descriptor.data(), 18);
    h.RoundTrip(urb);
    EXPECT_EQ(h.state.identity.idVendor.load(), 0xFFFF);
}

// A get-descriptor for type 2 teaches nothing even with a device descriptor in its buffer. Type 1
// teaches, and a later read overwrites: byte 8 set to 0xCD gives 0x12CD.
TEST(IdentityLearningTest, GetDescriptorFunctionAndOtherDescriptors) {
    CaptureHarness h;
    auto descriptor = DeviceDescriptor();
    UrbBuilder configuration(URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE, 136);
    configuration.Put<std::uint8_t>(kDescriptorType, 2)
        .TransferBufferLength(18)
        .TransferBuffer(descriptor.data());
    h.RoundTrip(configuration);
    EXPECT_EQ(h.state.identity.idVendor.load(), 0xFFFF);

    UrbBuilder device(URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE, 136);
    device.Put<std::uint8_t>(kDescriptorType, 1).TransferBufferLength(18).TransferBuffer(descriptor.data());
    h.RoundTrip(device);
    EXPECT_EQ(h.state.identity.idVendor.load(), 0x1234);

    descriptor[8] = 0xCD;  // every later read replaces the values
    h.RoundTrip(device);
    EXPECT_EQ(h.state.identity.idVendor.load(), 0x12CD);
}

// Capture at submission returns null for a null URB without writing a record.
TEST(CaptureRobustnessTest, NullUrbAndNullTransferBufferAreSafe) {
    CaptureHarness h;
    h.Start();
    EXPECT_EQ(CaptureAtSubmission(h.state, h.pipes, nullptr, h.effects), nullptr);
    auto bulk = test::BulkUrb(0x1, 0, nullptr, 4096);  // a length but no buffer and no MDL
    // The 4096-byte length is recorded, but with no buffer no data is taken on either side.
    h.RoundTrip(bulk);
    const auto records = h.Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].header.DataLength, 0u);
    EXPECT_EQ(records[0].header.TransferBufferLength, 4096u);
    EXPECT_EQ(records[1].header.DataLength, 0u);
}

// The URB's own length field, 24, bounds both the copy and the fields read from it. The buffer
// fields lie beyond it, so the length reads as 0 and no data is taken.
TEST(CaptureRobustnessTest, UrbShorterThanItsFunctionIsCopiedAsLong) {
    CaptureHarness h;
    h.Start();
    std::vector<std::uint8_t> data(64, 0xAB);
    auto bulk = test::BulkUrb(0x1, 0, data.data(), 64);
    bulk.Put<std::uint16_t>(kLength, 24);  // claims only the header: no buffer fields
    h.RoundTrip(bulk);
    const auto records = h.Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].urb.size(), 24u);
    EXPECT_EQ(records[0].header.TransferBufferLength, 0u);
    EXPECT_EQ(records[0].header.DataLength, 0u);
}

}  // namespace
}  // namespace tenrec::driver
