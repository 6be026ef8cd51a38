// The control requests that act on the capture state: blocks, minimum lengths,
// statuses, result codes and the flag words they report.
#include "driver/monitor_requests.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "capture_harness.h"
#include "protocol/control_blocks.h"

namespace tenrec::driver {
namespace {

using namespace protocol;
using test::CaptureHarness;

// Reads a T at any byte offset of a request block through memcpy.
template <typename T>
T At(const std::vector<std::uint8_t>& b, std::size_t offset) {
    T v;
    std::memcpy(&v, b.data() + offset, sizeof v);
    return v;
}
// Writes v into the block at offset through memcpy, so fields can be placed at unaligned offsets.
template <typename T>
void Put(std::vector<std::uint8_t>& b, std::size_t offset, T v) {
    std::memcpy(b.data() + offset, &v, sizeof v);
}

// --- minimum lengths ------------------------------------------------------------

struct MinimumCase {
    std::string name;
    std::uint32_t code;
    std::uint32_t input;   // shortest accepted input
    std::uint32_t output;  // shortest accepted output
};

class MinimumLengthTest : public ::testing::TestWithParam<MinimumCase> {};

// For each nonzero minimum, a length one byte short must be refused with
// STATUS_INVALID_BUFFER_SIZE and information 0, and the 0xCC block must stay untouched.
TEST_P(MinimumLengthTest, ShorterIsRefusedWithoutData) {
    const auto& c = GetParam();
    CaptureHarness h;
    std::vector<std::uint8_t> block(128, 0xCC);
    if (c.input > 0) {
        // While the input is one short, the output is given as the larger of its minimum and 4.
        const auto a = h.Control(c.code, block, c.input - 1, std::max(c.output, 4u));
        EXPECT_EQ(a.status, kStatusInvalidBufferSize) << "input " << c.input - 1;
        EXPECT_EQ(a.information, 0u);
    }
    if (c.output > 0) {
        const auto a = h.Control(c.code, block, c.input, c.output - 1);
        EXPECT_EQ(a.status, kStatusInvalidBufferSize) << "output " << c.output - 1;
        EXPECT_EQ(a.information, 0u);
    }
    EXPECT_EQ(block, std::vector<std::uint8_t>(128, 0xCC)) << "a refused request writes nothing";
    // A 3 MiB size at offset 8 is above the 1 MiB at or below which the buffer request gives no
    // buffer. The start bit goes at offset 2, so the full-length request gets past the length
    // checks; the test does not fix any other status.
    Put<std::uint32_t>(block, 8, 3 * 1048576);  // a valid size for the buffer request
    Put<std::uint16_t>(block, 2, START_OPTION_START);
    const auto ok = h.Control(c.code, block, c.input, c.output);
    EXPECT_NE(ok.status, kStatusInvalidBufferSize);
}

// A minimum of 0 skips that length's check. The name field becomes the test's name.
INSTANTIATE_TEST_SUITE_P(EveryBufferedRequest, MinimumLengthTest,
                         ::testing::Values(MinimumCase{"DriverVersion", IOCTL_ZEB_GET_DRIVER_VERSION, 8, 8},
                                           MinimumCase{"MonitorStatus", IOCTL_ZEB_MONITOR_STATUS, 0, 20},
                                           MinimumCase{"Start", IOCTL_ZEB_START_MONITOR, 12, 12},
                                           MinimumCase{"Stop", IOCTL_ZEB_STOP_MONITOR, 12, 12},
                                           MinimumCase{"SetMonitorBuf", IOCTL_ZEB_SET_MONITOR_BUF, 16, 16},
                                           MinimumCase{"SetMaxXferSize", IOCTL_ZEB_SET_MAX_XFER_SIZE, 16, 16},
                                           MinimumCase{"BufferInfo", IOCTL_ZEB_GET_BUFFER_INFO, 20, 20},
                                           MinimumCase{"SetAppMonitor", IOCTL_ZEB_SET_APP_MONITOR, 16, 16},
                                           MinimumCase{"SetAppTrigger", IOCTL_ZEB_SET_APP_TRIGGER, 84, 84},
                                           MinimumCase{"MonitorLength", IOCTL_ZEB_GET_MONITOR_LENGTH, 0, 4},
                                           MinimumCase{"UsbDeviceInfo", IOCTL_ZEB_GET_USB_DEVICE_INFO, 15,
                                                       15}),
                         [](const auto& p) { return p.param.name; });

// --- answers --------------------------------------------------------------------

TEST(MonitorRequestsTest, DriverVersion) {
    CaptureHarness h;
    std::vector<std::uint8_t> b(8, 0);
    // The answer fills exactly 8 bytes. The first word is the block length 8, and the flag word at
    // offset 2 is 0 because no flag is set.
    const auto a = h.Control(IOCTL_ZEB_GET_DRIVER_VERSION, b);
    EXPECT_EQ(a.status, kStatusSuccess);
    EXPECT_EQ(a.information, 8u);
    EXPECT_EQ(b, (std::vector<std::uint8_t>{8, 0, 0, 0, 0, 5, 1, 1}));
}

// The run is active with stop and memory-error states set. The 20-byte answer holds its length,
// the flags, the stored count at 8 and the buffer size at 12, with zeros at 4 and 16.
TEST(MonitorRequestsTest, StatusReportsCountsAndClearsStopStatesOnce) {
    CaptureHarness h;
    h.Start();
    std::vector<std::uint8_t> data(100);
    auto bulk = test::BulkUrb(1, 0, data.data(), 100);
    h.RoundTrip(bulk);
    h.state.stop.store(true);
    h.state.memoryError.store(true);
    std::vector<std::uint8_t> b(20, 0xCC);
    auto a = h.Control(IOCTL_ZEB_MONITOR_STATUS, b);
    EXPECT_EQ(a.information, 20u);
    EXPECT_EQ(At<std::uint16_t>(b, 0), 20);
    EXPECT_EQ(At<std::uint16_t>(b, 2),
              MONITOR_FLAG_BIT_RUNNING | MONITOR_FLAG_BIT_MONITOR_STOP | MONITOR_FLAG_BIT_MEMORY_ERROR);
    EXPECT_EQ(At<std::uint32_t>(b, 4), 0u);
    EXPECT_EQ(At<std::uint32_t>(b, 8), h.state.buffer.Stored());
    EXPECT_EQ(At<std::uint32_t>(b, 12), test::kTestBufferSize);
    EXPECT_EQ(At<std::uint32_t>(b, 16), 0u);
    // While running nothing is cleared; once stopped the next status consumes the states.
    a = h.Control(IOCTL_ZEB_MONITOR_STATUS, b);
    EXPECT_NE(At<std::uint16_t>(b, 2) & MONITOR_FLAG_BIT_MONITOR_STOP, 0);
    h.Stop();
    h.Control(IOCTL_ZEB_MONITOR_STATUS, b);
    EXPECT_EQ(At<std::uint16_t>(b, 2), MONITOR_FLAG_BIT_MONITOR_STOP | MONITOR_FLAG_BIT_MEMORY_ERROR);
    h.Control(IOCTL_ZEB_MONITOR_STATUS, b);
    EXPECT_EQ(At<std::uint16_t>(b, 2), 0);
}

// The first three flags set up the state before the request. options goes in at offset 2. The
// expected status, the result at offset 8 and the word echoed at offset 2 are then checked.
struct StartCase {
    std::string name;
    bool removal;
    bool bootLog;
    bool running;
    std::uint16_t options;
    NtStatus status;
    std::uint32_t result;
    std::uint16_t word;
};

class StartRequestTest : public ::testing::TestWithParam<StartCase> {};

// Every case, refused or not, answers 44 bytes with the length 44 at offset 0.
TEST_P(StartRequestTest, Answers) {
    const auto& c = GetParam();
    CaptureHarness h;
    if (c.running) {
        ASSERT_EQ(h.Start(), ZEB_RESULT_DONE);
    }
    h.state.removal.store(c.removal);
    h.state.bootLog.store(c.bootLog);
    std::vector<std::uint8_t> b(44, 0);
    Put<std::uint16_t>(b, 2, c.options);
    const auto a = h.Control(IOCTL_ZEB_START_MONITOR, b);
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.information, 44u);
    EXPECT_EQ(At<std::uint16_t>(b, 0), 44);
    EXPECT_EQ(At<std::uint16_t>(b, 2), c.word);
    EXPECT_EQ(At<std::uint32_t>(b, 8), c.result);
}

constexpr std::uint16_t kOpt = kStartOptionsAppMonitor;

// The echoed word is the options plus the removal or boot-log bit. With no start bit the answer is
// success with the word 0. Connection logging is busy while still giving the done result, and
// removal outranks a running capture in the result.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartRequestTest,
    ::testing::Values(
        StartCase{"Starts", false, false, false, kOpt, kStatusSuccess, ZEB_RESULT_DONE, kOpt},
        StartCase{"NoStartBit", false, false, false, 0x0000, kStatusSuccess, ZEB_RESULT_NO_START_BIT, 0},
        StartCase{"Removed", true, false, false, kOpt, kStatusDeviceBusy, ZEB_RESULT_DEVICE_REMOVED,
                  kOpt | MONITOR_FLAG_BIT_REMOVE_DEVICE},
        StartCase{"ConnectionLogging", false, true, false, kOpt, kStatusDeviceBusy, ZEB_RESULT_DONE,
                  kOpt | MONITOR_FLAG_BIT_BOOT_LOG},
        StartCase{"Running", false, false, true, kOpt, kStatusDeviceBusy, ZEB_RESULT_RUNNING, kOpt},
        StartCase{"RemovedWhileRunning", true, false, true, 0x0001, kStatusDeviceBusy,
                  ZEB_RESULT_DEVICE_REMOVED, 0x0001 | MONITOR_FLAG_BIT_REMOVE_DEVICE}),
    [](const auto& p) { return p.param.name; });

TEST(MonitorRequestsTest, StartWithoutBufferStaysOff) {
    // A harness with a buffer size of 0 refuses the start with the no-buffer result. A start
    // without the start bit is refused too, and neither case leaves the capture running.
    CaptureHarness h(0);
    EXPECT_EQ(h.Start(), ZEB_RESULT_NO_BUFFER);
    EXPECT_FALSE(h.state.running.load());
    CaptureHarness g;
    EXPECT_EQ(g.Start(0x0000), ZEB_RESULT_NO_START_BIT);
    EXPECT_FALSE(g.state.running.load());
}

// App-monitor options turn ring mode on in the state, in the buffer and in the status flags.
// One-shot turns it off again after a Stop, since a start is refused while a run is active.
TEST(MonitorRequestsTest, StartSetsModesFromTheOptions) {
    CaptureHarness h;
    h.Start(kStartOptionsAppMonitor);
    EXPECT_TRUE(h.state.ringMode.load());
    EXPECT_TRUE(h.state.buffer.Ring());
    EXPECT_NE(h.StatusFlags() & MONITOR_FLAG_BIT_RING_MODE, 0);
    h.Stop();
    h.Start(kStartOptionsDriverOneShot);
    EXPECT_FALSE(h.state.ringMode.load());
    EXPECT_FALSE(h.state.buffer.Ring());
}

TEST(MonitorRequestsTest, StopFillsTimesOnlyWithFullBlocks) {
    CaptureHarness h;
    h.Start();
    std::vector<std::uint8_t> full(44, 0);
    // With 44 bytes both in and out, the stop answers 44 bytes, ends the run, marks it as stopped
    // by the application, and writes the start and stop times at offsets 12 and 28.
    auto a = h.Control(IOCTL_ZEB_STOP_MONITOR, full);
    EXPECT_EQ(a.status, kStatusSuccess);
    EXPECT_EQ(a.information, 44u);
    EXPECT_FALSE(h.state.running.load());
    EXPECT_TRUE(h.state.stoppedByApp.load());
    const SystemTime start = At<SystemTime>(full, 12);
    const SystemTime stop = At<SystemTime>(full, 28);
    EXPECT_GE(start.wYear, 2024);
    EXPECT_GE(stop.wYear, start.wYear);
    EXPECT_LE(start.wMonth, 12);

    h.Start();
    // A 12-byte block still stops the run. The answer is 12 bytes, though the length word reads
    // 44.
    std::vector<std::uint8_t> shortBlock(12, 0);
    a = h.Control(IOCTL_ZEB_STOP_MONITOR, shortBlock);
    EXPECT_EQ(a.status, kStatusSuccess);
    EXPECT_EQ(a.information, 12u);
    EXPECT_FALSE(h.state.running.load());
    EXPECT_EQ(At<std::uint16_t>(shortBlock, 0), 44);

    // 44 bytes in, 12 out (or the reverse): no times.
    std::vector<std::uint8_t> mixed(44, 0xCC);
    // With 44 bytes in and 20 out, the answer is 20 bytes: no time at offset 12 and byte 30
    // untouched.
    a = h.Control(IOCTL_ZEB_STOP_MONITOR, mixed, 44, 20);
    EXPECT_EQ(a.information, 20u);
    EXPECT_EQ(At<std::uint32_t>(mixed, 12), 0u) << "the unfilled answer is zero";
    EXPECT_EQ(mixed[30], 0xCC) << "nothing written past the output";
}

// A stop during connection logging clears both logging and running. It reports the removal through
// the result and a word holding only the remove-device bit.
TEST(MonitorRequestsTest, StopEndsConnectionLoggingAndReportsRemoval) {
    CaptureHarness h;
    h.state.bootLog.store(true);
    h.state.running.store(true);
    h.state.removal.store(true);
    std::vector<std::uint8_t> b(44, 0);
    h.Control(IOCTL_ZEB_STOP_MONITOR, b);
    EXPECT_FALSE(h.state.bootLog.load());
    EXPECT_FALSE(h.state.running.load());
    EXPECT_EQ(At<std::uint32_t>(b, 8), ZEB_RESULT_DEVICE_REMOVED);
    EXPECT_EQ(At<std::uint16_t>(b, 2), MONITOR_FLAG_BIT_REMOVE_DEVICE);
}

TEST(MonitorRequestsTest, SetMonitorBuf) {
    CaptureHarness h;
    std::vector<std::uint8_t> b(16, 0);
    // Each call zeroes the 16-byte block and puts the size at offset 8. The answer echoes the size
    // in force at 8, the result at 12 and the flags at 2.
    auto request = [&](std::uint32_t size) {
        std::fill(b.begin(), b.end(), 0);
        Put<std::uint32_t>(b, 8, size);
        return h.Control(IOCTL_ZEB_SET_MONITOR_BUF, b);
    };
    EXPECT_EQ(request(3 * 1048576).information, 16u);
    EXPECT_EQ(At<std::uint32_t>(b, 8), 3u * 1048576);
    EXPECT_EQ(At<std::uint32_t>(b, 12), ZEB_RESULT_DONE);
    EXPECT_EQ(h.state.buffer.Capacity(), 3u * 1048576);

    // The same size empties in place and clears the stop states.
    std::vector<std::uint8_t> data(10);
    h.Start();
    auto bulk = test::BulkUrb(1, 0, data.data(), 10);
    h.RoundTrip(bulk);
    h.Stop();
    h.state.stop.store(true);
    // Asking for the current capacity again empties the buffer in place and clears the stop state.
    request(3 * 1048576);
    EXPECT_EQ(h.state.buffer.Stored(), 0u);
    EXPECT_FALSE(h.state.stop.load());
    EXPECT_EQ(At<std::uint16_t>(b, 2) & MONITOR_FLAG_BIT_MONITOR_STOP, 0);

    // 1 MiB or less gives no buffer.
    request(1048576);
    EXPECT_EQ(At<std::uint32_t>(b, 8), 0u);
    EXPECT_EQ(At<std::uint32_t>(b, 12), ZEB_RESULT_NO_BUFFER);
    // With the capacity already 0, a size of 0 is equal to it and still reports no buffer.
    request(0);  // equal to the capacity of 0: still no buffer, and said so
    EXPECT_EQ(At<std::uint32_t>(b, 12), ZEB_RESULT_NO_BUFFER);

    request(2 * 1048576);
    h.Start();
    // While running, a new size is refused with the running result and the 2 MiB capacity stays.
    // After the stop, a pending removal refuses it in the same way.
    request(4 * 1048576);
    EXPECT_EQ(At<std::uint32_t>(b, 12), ZEB_RESULT_RUNNING);
    EXPECT_EQ(h.state.buffer.Capacity(), 2u * 1048576);
    EXPECT_NE(At<std::uint16_t>(b, 2) & MONITOR_FLAG_BIT_RUNNING, 0);
    h.Stop();
    h.state.removal.store(true);
    request(4 * 1048576);
    EXPECT_EQ(At<std::uint32_t>(b, 12), ZEB_RESULT_DEVICE_REMOVED);
    EXPECT_EQ(h.state.buffer.Capacity(), 2u * 1048576);
}

TEST(MonitorRequestsTest, SetMaxXferSizeClampsAndRefusesWhileRunning) {
    CaptureHarness h;
    std::vector<std::uint8_t> b(16, 0);
    // 4096 and 0 are kept as given, and 5000000 is clamped to 1048576. The value in force is
    // echoed at offset 8.
    for (auto [requested, inForce] :
         {std::pair{4096u, 4096u}, std::pair{0u, 0u}, std::pair{5000000u, 1048576u}}) {
        Put<std::uint32_t>(b, 8, requested);
        EXPECT_EQ(h.Control(IOCTL_ZEB_SET_MAX_XFER_SIZE, b).information, 16u);
        EXPECT_EQ(At<std::uint32_t>(b, 8), inForce);
        EXPECT_EQ(At<std::uint32_t>(b, 12), ZEB_RESULT_DONE);
    }
    h.Start();
    Put<std::uint32_t>(b, 8, 77u);
    h.Control(IOCTL_ZEB_SET_MAX_XFER_SIZE, b);
    // The running refusal echoes the limit still in force, the 1048576 from the last loop pass,
    // and not 77.
    EXPECT_EQ(At<std::uint32_t>(b, 8), 1048576u);
    EXPECT_EQ(At<std::uint32_t>(b, 12), ZEB_RESULT_RUNNING);
}

TEST(MonitorRequestsTest, ZeroTransferLimitRecordsNoData) {
    CaptureHarness h;
    h.SetMaxXferSize(0);
    h.Start();
    std::vector<std::uint8_t> data(100, 1);
    auto bulk = test::BulkUrb(1, 0, data.data(), 100);
    h.RoundTrip(bulk);
    // With a limit of 0, every record has DataLength 0 although 100 bytes were sent.
    for (const auto& r : h.Records()) EXPECT_EQ(r.header.DataLength, 0u);
}

TEST(MonitorRequestsTest, BufferInfo) {
    CaptureHarness h;
    h.SetMaxXferSize(4096);
    std::vector<std::uint8_t> b(20, 0xCC);
    // The 20-byte answer holds its length, the buffer size at 8 and the transfer limit at 12, with
    // zeros at 4 and 16.
    EXPECT_EQ(h.Control(IOCTL_ZEB_GET_BUFFER_INFO, b).information, 20u);
    EXPECT_EQ(At<std::uint16_t>(b, 0), 20);
    EXPECT_EQ(At<std::uint32_t>(b, 4), 0u);
    EXPECT_EQ(At<std::uint32_t>(b, 8), test::kTestBufferSize);
    EXPECT_EQ(At<std::uint32_t>(b, 12), 4096u);
    EXPECT_EQ(At<std::uint32_t>(b, 16), 0u);
}

TEST(MonitorRequestsTest, AppMonitorAndTriggerOnlyWhileStopped) {
    CaptureHarness h;
    std::vector<std::uint8_t> m(16, 0);
    Put<std::uint32_t>(m, 4, APP_MONITOR_OPTION_SIZE_LIMIT);
    Put<std::uint32_t>(m, 8, 123456);
    h.Control(IOCTL_ZEB_SET_APP_MONITOR, m);
    EXPECT_TRUE(h.state.sizeLimitOn.load());
    EXPECT_EQ(h.state.sizeLimit.load(), 123456u);

    TriggerBlock t = DefaultTriggerBlock();
    t.TrgControl = 0x41;
    t.TrgFunctionOn = 1;
    std::vector<std::uint8_t> tb(84, 0);
    std::memcpy(tb.data() + 12, &t, sizeof t);
    EXPECT_EQ(h.Control(IOCTL_ZEB_SET_APP_TRIGGER, tb).information, 84u);
    EXPECT_EQ(At<std::uint32_t>(tb, 8), ZEB_RESULT_DONE);
    EXPECT_TRUE(h.state.TriggerOn());
    EXPECT_EQ(h.state.TriggerSnapshot().TrgControl, 0x41);

    // Once running, both requests answer with the running result and keep the size limit and
    // trigger set before the start.
    h.Start();
    Put<std::uint32_t>(m, 4, 0);
    h.Control(IOCTL_ZEB_SET_APP_MONITOR, m);
    EXPECT_EQ(At<std::uint32_t>(m, 12), ZEB_RESULT_RUNNING);
    EXPECT_TRUE(h.state.sizeLimitOn.load());
    t.TrgControl = 0;
    std::memcpy(tb.data() + 12, &t, sizeof t);
    h.Control(IOCTL_ZEB_SET_APP_TRIGGER, tb);
    EXPECT_EQ(At<std::uint32_t>(tb, 8), ZEB_RESULT_RUNNING);
    EXPECT_TRUE(h.state.TriggerOn());
}

TEST(MonitorRequestsTest, ReadData) {
    CaptureHarness h;
    h.Start();
    std::vector<std::uint8_t> data(100, 7);
    auto bulk = test::BulkUrb(1, 0, data.data(), 100);
    h.RoundTrip(bulk);
    const std::uint32_t stored = h.state.buffer.Stored();

    std::vector<std::uint8_t> length(4, 0);
    EXPECT_EQ(h.Control(IOCTL_ZEB_GET_MONITOR_LENGTH, length).information, 4u);
    EXPECT_EQ(At<std::uint32_t>(length, 0), stored);

    std::vector<std::uint8_t> out(1000, 0);
    // This calls HandleMonitorRequest directly so the input length and the presence of a mapped
    // output can be set apart from the count. Direct output is attached only when mapped is true.
    auto read = [&](std::uint32_t count, std::uint32_t inputLength, bool mapped) {
        std::vector<std::uint8_t> in(4);
        Put<std::uint32_t>(in, 0, count);
        ControlRequest r;
        r.code = IOCTL_ZEB_READ_MONITOR_DATA;
        r.systemBuffer = in;
        r.inputLength = inputLength;
        r.outputLength = static_cast<std::uint32_t>(out.size());
        if (mapped) r.directOutput = out;
        ControlAnswer a;
        EXPECT_TRUE(HandleMonitorRequest(h.state, r, a));
        return a;
    };
    // A count of 0, a 3-byte input and an unmapped output are each refused with
    // STATUS_INVALID_BUFFER_SIZE, and information reports the stored count.
    for (auto [count, input, mapped] :
         {std::tuple{0u, 4u, true}, std::tuple{10u, 3u, true}, std::tuple{10u, 4u, false}}) {
        const auto a = read(count, input, mapped);
        EXPECT_EQ(a.status, kStatusInvalidBufferSize);
        EXPECT_EQ(a.information, stored);
    }
    // A count of 1001 exceeds the 1000-byte output and gets STATUS_BUFFER_TOO_SMALL. A count one
    // above the stored bytes is refused as an invalid size, and neither read consumes anything.
    EXPECT_EQ(read(1001, 4, true).status, kStatusBufferTooSmall);
    EXPECT_EQ(read(stored + 1, 4, true).status, kStatusInvalidBufferSize);
    EXPECT_EQ(h.state.buffer.Stored(), stored);

    // A read takes its bytes off the front of the buffer: 44 bytes leave stored - 44, which start
    // with "ZEB?", and the second read empties the buffer.
    auto a = read(44, 4, true);
    EXPECT_EQ(a.status, kStatusSuccess);
    EXPECT_EQ(a.information, 44u);
    EXPECT_EQ(std::memcmp(out.data(), "ZEB?", 4), 0);
    EXPECT_EQ(h.state.buffer.Stored(), stored - 44);
    a = read(stored - 44, 4, true);
    EXPECT_EQ(a.information, stored - 44);
    EXPECT_EQ(h.state.buffer.Stored(), 0u);
}

TEST(MonitorRequestsTest, ReadPointCorrectionOnlyOnAFullBuffer) {
    CaptureHarness h;
    h.Start(kStartOptionsDriverFreeRun);
    std::vector<std::uint8_t> data(65536);
    auto bulk = test::BulkUrb(1, 0, data.data(), 65536);
    h.RoundTrip(bulk);
    std::vector<std::uint8_t> none;
    // After one 64 KiB transfer the buffer is not full, so the correction answers 0 bytes and
    // leaves the read point at 0.
    EXPECT_EQ(h.Control(IOCTL_ZEB_DRIVER_READPOINT_HOSEI, none).information, 0u);
    EXPECT_EQ(h.state.buffer.GetPoints().readPoint, 0u);
    for (int i = 0; i < 40; ++i) h.RoundTrip(bulk);
    // After 40 more transfers, the correction moves the read point to the write point, which is no
    // longer 0.
    h.Control(IOCTL_ZEB_DRIVER_READPOINT_HOSEI, none);
    EXPECT_EQ(h.state.buffer.GetPoints().readPoint, h.state.buffer.GetPoints().writePoint);
    EXPECT_NE(h.state.buffer.GetPoints().readPoint, 0u);
}

TEST(MonitorRequestsTest, UsbDeviceInfoReturnsTheWholeOutput) {
    CaptureHarness h;
    std::vector<std::uint8_t> b(32, 0xCC);
    // The answer takes the whole 32-byte output and zeroes everything past its 15 bytes. The words
    // at offsets 8 and 10 read 0xFFFF until the identity is stored.
    const auto a = h.Control(IOCTL_ZEB_GET_USB_DEVICE_INFO, b);
    EXPECT_EQ(a.information, 32u);
    EXPECT_EQ(At<std::uint16_t>(b, 0), 15);
    EXPECT_EQ(At<std::uint16_t>(b, 6), 15);
    EXPECT_EQ(At<std::uint16_t>(b, 8), 0xFFFF);
    EXPECT_EQ(At<std::uint16_t>(b, 10), 0xFFFF);
    EXPECT_EQ(b[12], 0);
    EXPECT_EQ(b[31], 0) << "no stale bytes past the answer";
    h.state.identity.idVendor.store(0x1234);
    h.state.identity.interfaceClass.store(8);
    h.Control(IOCTL_ZEB_GET_USB_DEVICE_INFO, b);
    EXPECT_EQ(At<std::uint16_t>(b, 8), 0x1234);
    EXPECT_EQ(b[12], 8);
}

TEST(MonitorRequestsTest, FlagScopes) {
    CaptureHarness h;
    h.state.stop.store(true);
    h.state.overrunStop.store(true);
    h.state.memoryError.store(true);
    h.state.bootLog.store(true);
    // Basic reports only the boot-log bit. WithStop adds overrun and monitor stop, and Status adds
    // the memory error as well.
    EXPECT_EQ(MonitorFlags(h.state, FlagScope::Basic), MONITOR_FLAG_BIT_BOOT_LOG);
    EXPECT_EQ(MonitorFlags(h.state, FlagScope::WithStop),
              MONITOR_FLAG_BIT_BOOT_LOG | MONITOR_FLAG_BIT_OVERRUN_STOP | MONITOR_FLAG_BIT_MONITOR_STOP);
    EXPECT_EQ(MonitorFlags(h.state, FlagScope::Status),
              MONITOR_FLAG_BIT_BOOT_LOG | MONITOR_FLAG_BIT_OVERRUN_STOP | MONITOR_FLAG_BIT_MONITOR_STOP |
                  MONITOR_FLAG_BIT_MEMORY_ERROR);
    // The version request reports only the basic bits.
    std::vector<std::uint8_t> b(8, 0);
    h.Control(IOCTL_ZEB_GET_DRIVER_VERSION, b);
    EXPECT_EQ(At<std::uint16_t>(b, 2), MONITOR_FLAG_BIT_BOOT_LOG);
}

TEST(MonitorRequestsTest, OtherCodesAreNotHandledHere) {
    CaptureHarness h;
    ControlRequest r;
    r.code = IOCTL_ZEB_GET_DEVICE_ID;
    ControlAnswer a;
    // The function returns false for codes it does not handle, both another device code and
    // 0x220000, which leaves them to other handlers.
    EXPECT_FALSE(HandleMonitorRequest(h.state, r, a));
    r.code = 0x220000;
    EXPECT_FALSE(HandleMonitorRequest(h.state, r, a));
}

}  // namespace
}  // namespace tenrec::driver
