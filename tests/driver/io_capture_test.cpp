// Capture through the I/O manager: URBs sent down the stack and completed by the bus at
// once, later, or on another thread; the capture read out with the control requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

#include "driver_host.h"
#include "platform/kernel/mdl.h"
#include "protocol/control_blocks.h"
#include "protocol/control_codes.h"
#include "record_stream.h"
#include "urb_builder.h"

namespace tenrec::driver {
namespace {

using namespace tenrec::kernel;
using namespace tenrec::protocol;
using test::FakeUsbDevice;
using test::ParsedRecord;
using test::UrbCompletion;

// Copies sizeof(T) bytes starting at offset through memcpy, so a field at any offset of a reply
// can be read whatever its alignment. The caller must keep offset + sizeof(T) within the vector.
template <typename T>
T At(const std::vector<std::uint8_t>& b, std::size_t offset) {
    T v{};
    std::memcpy(&v, b.data() + offset, sizeof v);
    return v;
}

// Each test gets a new host, fake device and filter stack. The stack is built only after
// host.Load(), and TearDown drops it while host and device still exist.
class IoCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.Load();
        stack = std::make_unique<test::FilterStack>(host, device);
    }
    void TearDown() override { stack.reset(); }

    // Builds a zeroed 44-byte start block with the option word at offset 2 and asks for 44 bytes
    // back. It then requires both the NT status and the result code at offset 8 of the reply to
    // report success.
    void Start(std::uint16_t options = START_OPTION_START) {
        std::vector<std::uint8_t> block(44, 0);
        std::memcpy(block.data() + 2, &options, 2);
        const auto reply = stack->Control(IOCTL_ZEB_START_MONITOR, block, 44);
        ASSERT_EQ(reply.status, STATUS_SUCCESS);
        ASSERT_EQ(At<std::uint32_t>(reply.output, 8), ZEB_RESULT_DONE);
    }
    // Sends the status request with no input and a 20-byte output, and returns the flag word at
    // offset 2 of the reply.
    std::uint16_t StatusFlags() {
        return At<std::uint16_t>(stack->Control(IOCTL_ZEB_MONITOR_STATUS, {}, 20).output, 2);
    }
    // The length request needs 4 output bytes, and its first uint32 is the number of bytes held in
    // the capture buffer.
    std::uint32_t Stored() {
        return At<std::uint32_t>(stack->Control(IOCTL_ZEB_GET_MONITOR_LENGTH, {}, 4).output, 0);
    }
    // Reads everything stored, in chunks no larger than the application uses.
    std::vector<ParsedRecord> ReadRecords() {
        // Each read sends its byte count as a 4-byte input and asks for exactly that many output
        // bytes. For example, a stored count smaller than kMaxReadChunk is read in one request.
        std::vector<std::uint8_t> all;
        for (std::uint32_t left = Stored(); left != 0;) {
            const std::uint32_t chunk = std::min(left, kMaxReadChunk);
            std::vector<std::uint8_t> count(4);
            std::memcpy(count.data(), &chunk, 4);
            const auto reply = stack->Control(IOCTL_ZEB_READ_MONITOR_DATA, count, chunk);
            EXPECT_EQ(reply.status, STATUS_SUCCESS);
            EXPECT_EQ(reply.information, chunk);
            // On a failed read the loop stops before appending that reply's output, so the parser
            // never sees a failed read's bytes.
            if (reply.status != STATUS_SUCCESS) break;
            all.insert(all.end(), reply.output.begin(), reply.output.end());
            left -= chunk;
        }
        std::string error;
        // Parsing runs on the joined bytes, so a record cut across two chunks is whole again. An
        // empty error means the whole stream parsed.
        auto records = test::ParseRecords(all, &error);
        EXPECT_EQ(error, "");
        return records;
    }

    test::DriverHost host;
    FakeUsbDevice device;
    std::unique_ptr<test::FilterStack> stack;
};

// The script shrinks the reported length from 16 to 12 and completes at once. The completion
// record must carry 12 both as the URB length and as the captured data length, and it must share
// the request's SequenceNo.
TEST_F(IoCaptureTest, SynchronousCompletion) {
    Start();
    std::vector<std::uint8_t> data(16, 7);
    auto urb = test::BulkUrb(1, USBD_TRANSFER_DIRECTION_IN, data.data(), 16);
    device.SetUrbScript([](URB& u) {
        u.UrbBulkOrInterruptTransfer.TransferBufferLength = 12;
        return UrbCompletion::Now;
    });
    EXPECT_EQ(stack->Submit(urb.Get()), STATUS_SUCCESS);
    const auto records = ReadRecords();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(records[0].IsRequest());
    EXPECT_TRUE(records[1].IsCompletion());
    EXPECT_EQ(records[1].header.TransferBufferLength, 12u);
    EXPECT_EQ(records[1].header.DataLength, 12u);
    EXPECT_EQ(records[0].header.SequenceNo, records[1].header.SequenceNo);
}

// The bus keeps the URB pending, so the filter must hand STATUS_PENDING back to the sender and
// record only the request until the completion arrives.
TEST_F(IoCaptureTest, PendingCompletionPropagatesAndIsRecordedWhenItCompletes) {
    Start();
    std::vector<std::uint8_t> data(8);
    auto urb = test::BulkUrb(1, 0, data.data(), 8);
    device.SetUrbScript([](URB&) { return UrbCompletion::Pending; });
    test::UrbRequest request(stack->Filter(), urb.Get());
    EXPECT_EQ(request.Sent(), STATUS_PENDING);
    // 52 + kTransferUrbSize + 8 bytes is the request record alone, with its 8 data bytes. Nothing
    // of the completion is stored yet.
    EXPECT_EQ(Stored(), 52u + test::kTransferUrbSize + 8) << "only the request so far";
    // The USBD status is set on the URB before the bus completes it. The IRP still completes with
    // STATUS_SUCCESS, while the recorded URB at offset 4 must show this value.
    urb.Status(0xC0000004);
    ASSERT_TRUE(device.CompletePending());
    EXPECT_EQ(request.Wait(), STATUS_SUCCESS);
    const auto records = ReadRecords();
    ASSERT_EQ(records.size(), 2u);
    std::uint32_t status = 0;
    std::memcpy(&status, records[1].urb.data() + 4, 4);
    EXPECT_EQ(status, 0xC0000004u) << "the completion record has the final USBD status";
}

// Each of the 50 URBs is completed from another thread, yet Submit still reports success. The
// records must come in adjacent request/completion pairs, 100 in all.
TEST_F(IoCaptureTest, CompletionOnAnotherThread) {
    Start();
    device.SetUrbScript([](URB&) { return UrbCompletion::OtherThread; });
    std::vector<std::uint8_t> data(8);
    for (int i = 0; i < 50; ++i) {
        auto urb = test::BulkUrb(1, 0, data.data(), 8);
        EXPECT_EQ(stack->Submit(urb.Get()), STATUS_SUCCESS);
    }
    const auto records = ReadRecords();
    ASSERT_EQ(records.size(), 100u);
    for (std::size_t i = 0; i < records.size(); i += 2) {
        EXPECT_EQ(records[i].header.SequenceNo, records[i + 1].header.SequenceNo);
    }
}

// The URB is sent at DISPATCH_LEVEL, and old keeps the prior level so that KeLowerIrql restores it
// before the blocking Wait.
TEST_F(IoCaptureTest, CaptureRunsAtDispatchLevel) {
    Start();
    device.SetUrbScript([](URB&) { return UrbCompletion::AtDispatch; });
    std::vector<std::uint8_t> data(64, 3);
    auto urb = test::BulkUrb(1, 0, data.data(), 64);
    KIRQL old = PASSIVE_LEVEL;
    KeRaiseIrql(DISPATCH_LEVEL, &old);  // a function driver may submit from a DPC
    test::UrbRequest request(stack->Filter(), urb.Get());
    KeLowerIrql(old);
    EXPECT_EQ(request.Wait(), STATUS_SUCCESS);
    const auto records = ReadRecords();
    ASSERT_EQ(records.size(), 2u);
    // The request record must hold the 64 bytes of 3 that the buffer held when it was sent at the
    // raised level.
    EXPECT_EQ(records[0].data, data);
}

// This internal request has no buffers. Its status block is read right after IoCallDriver without
// waiting on done, so the request must complete during the call. A stored length of 0 shows that
// no record was made for it.
TEST_F(IoCaptureTest, OtherInternalRequestsPassWithoutRecords) {
    Start();
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK status{};
    PIRP irp = IoBuildDeviceIoControlRequest(IOCTL_INTERNAL_USB_GET_PORT_STATUS, stack->Filter(), nullptr, 0,
                                             nullptr, 0, TRUE, &done, &status);
    IoCallDriver(stack->Filter(), irp);
    EXPECT_EQ(status.Status, STATUS_SUCCESS);
    EXPECT_EQ(Stored(), 0u);
}

// The trigger is on and matches the abort-pipe function. The trigger block goes at offset 12 of
// the 84-byte request, and it is set before Start because trigger settings are refused while a run
// is active.
TEST_F(IoCaptureTest, TriggerStopEndsTheRunAtTheNextCompletion) {
    TriggerBlock t = DefaultTriggerBlock();
    t.TrgControl = TRG_CONTROL_ON;
    t.TrgFunctionOn = 1;
    t.TrgFunction = URB_FUNCTION_ABORT_PIPE;
    std::vector<std::uint8_t> block(84, 0);
    std::memcpy(block.data() + 12, &t, sizeof t);
    ASSERT_EQ(stack->Control(IOCTL_ZEB_SET_APP_TRIGGER, block, 84).status, STATUS_SUCCESS);
    Start();
    test::UrbBuilder abort(URB_FUNCTION_ABORT_PIPE, test::kPipeRequestUrbSize);
    EXPECT_EQ(stack->Submit(abort.Get()), STATUS_SUCCESS);
    const std::uint16_t flags = StatusFlags();
    // Of the three bits, stop and triggered must be set and running must be clear. This means the
    // matching URB ended the run.
    EXPECT_EQ(flags & (MONITOR_FLAG_BIT_RUNNING | MONITOR_FLAG_BIT_MONITOR_STOP | MONITOR_FLAG_BIT_TRIGGERED),
              MONITOR_FLAG_BIT_MONITOR_STOP | MONITOR_FLAG_BIT_TRIGGERED);
    const auto records = ReadRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records[0].Has(RECORD_TRIGGER));
}

// The three read requests below are each refused, and a refused read must leave the stored count
// unchanged.
TEST_F(IoCaptureTest, ReadOutRefusals) {
    Start();
    std::vector<std::uint8_t> data(8);
    auto urb = test::BulkUrb(1, 0, data.data(), 8);
    stack->Submit(urb.Get());
    const std::uint32_t stored = Stored();
    std::vector<std::uint8_t> count(4);
    const std::uint32_t ten = 10;
    std::memcpy(count.data(), &ten, 4);

    // With the next mapping made to fail, a well-formed read of 10 is refused with
    // STATUS_INVALID_BUFFER_SIZE, and information reports the stored count.
    MmFailNextMappings(1);
    auto reply = stack->Control(IOCTL_ZEB_READ_MONITOR_DATA, count, 10);
    EXPECT_EQ(reply.status, STATUS_INVALID_BUFFER_SIZE);
    EXPECT_EQ(reply.information, stored);

    // An input of 3 bytes cannot hold the 4-byte count, so it gets the same refusal and
    // information.
    reply = stack->Control(IOCTL_ZEB_READ_MONITOR_DATA, std::vector<std::uint8_t>(3, 10), 10);
    EXPECT_EQ(reply.status, STATUS_INVALID_BUFFER_SIZE);
    EXPECT_EQ(reply.information, stored);

    reply = stack->Control(IOCTL_ZEB_READ_MONITOR_DATA, count, 5);  // count larger than the output
    EXPECT_EQ(reply.status, STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(Stored(), stored);
}

// A 2 MiB buffer (size at offset 8 of the 16-byte block) in free-run mode. Forty URBs with 64 KiB
// of data each make 2.5 MiB of data alone, so the ring wraps and the stored count stays at the
// capacity.
TEST_F(IoCaptureTest, RingCaptureReadOutAfterCorrectionStartsAtTheOldestByte) {
    std::vector<std::uint8_t> size(16, 0);
    const std::uint32_t two = 2 * 1048576;
    std::memcpy(size.data() + 8, &two, 4);
    ASSERT_EQ(stack->Control(IOCTL_ZEB_SET_MONITOR_BUF, size, 16).status, STATUS_SUCCESS);
    Start(kStartOptionsDriverFreeRun);
    std::vector<std::uint8_t> data(65536, 0x11);
    for (int i = 0; i < 40; ++i) {
        auto urb = test::BulkUrb(1, 0, data.data(), 65536);
        stack->Submit(urb.Get());
    }
    EXPECT_EQ(Stored(), two);
    std::vector<std::uint8_t> stop(44, 0);
    stack->Control(IOCTL_ZEB_STOP_MONITOR, stop, 44);
    // The correction request is sent after the stop and before the reads. The read that follows
    // must then begin at the oldest byte and end at the newest record.
    EXPECT_EQ(stack->Control(IOCTL_ZEB_DRIVER_READPOINT_HOSEI, {}, 0).status, STATUS_SUCCESS);
    std::vector<std::uint8_t> all;
    for (std::uint32_t left = two; left != 0;) {
        const std::uint32_t chunk = std::min(left, kMaxReadChunk);
        std::vector<std::uint8_t> count(4);
        std::memcpy(count.data(), &chunk, 4);
        const auto reply = stack->Control(IOCTL_ZEB_READ_MONITOR_DATA, count, chunk);
        ASSERT_EQ(reply.status, STATUS_SUCCESS);
        all.insert(all.end(), reply.output.begin(), reply.output.end());
        left -= chunk;
    }
    // The last record written ends the stream exactly.
    std::uint32_t trailer = 0;
    // The stream is 2 MiB long, so its last 8 bytes always exist. They hold the literal "PSZ="
    // followed by a uint32.
    std::memcpy(&trailer, all.data() + all.size() - 4, 4);
    EXPECT_EQ(std::memcmp(all.data() + all.size() - 8, "PSZ=", 4), 0);
    // That uint32 must equal 52 + kTransferUrbSize, the value this test names as the completion
    // record of the last URB.
    EXPECT_EQ(trailer, 52u + test::kTransferUrbSize);  // the completion record of the last URB
}

// Four threads submit 500 URBs each into a 16 MiB buffer that is set before Start. The result must
// be 4000 records, none of which mixes bytes from two threads.
TEST_F(IoCaptureTest, ConcurrentSubmittersNeverInterleaveRecords) {
    constexpr int kThreads = 4;
    constexpr int kUrbs = 500;
    std::vector<std::uint8_t> size(16, 0);
    const std::uint32_t bytes = 16 * 1048576;
    std::memcpy(size.data() + 8, &bytes, 4);
    ASSERT_EQ(stack->Control(IOCTL_ZEB_SET_MONITOR_BUF, size, 16).status, STATUS_SUCCESS);
    Start();
    std::atomic<int> n{0};
    // n is atomic because all four submitting threads call the script. Calls 0, 3, 6 and so on
    // complete on another thread, and the rest complete at once.
    device.SetUrbScript([&n](URB&) {
        // A mix of synchronous and asynchronous completions.
        return (n++ % 3) == 0 ? UrbCompletion::OtherThread : UrbCompletion::Now;
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            // Thread t uses data of 40 + 8t bytes filled with 0xB0 + t on pipe 0x100 + t. For
            // thread 2 that is 56 bytes of 0xB2 on pipe 0x102, so the pipe read from a record
            // tells which fill byte every one of its data bytes must have.
            std::vector<std::uint8_t> data(40 + 8 * static_cast<std::size_t>(t),
                                           static_cast<std::uint8_t>(0xB0 + t));
            for (int i = 0; i < kUrbs; ++i) {
                auto urb = test::BulkUrb(0x100 + static_cast<std::uint64_t>(t), 0, data.data(),
                                         static_cast<std::uint32_t>(data.size()));
                EXPECT_EQ(stack->Submit(urb.Get()), STATUS_SUCCESS);
            }
        });
    }
    for (auto& th : threads) th.join();
    const auto records = ReadRecords();
    ASSERT_EQ(records.size(), static_cast<std::size_t>(2 * kThreads * kUrbs));
    std::map<std::uint32_t, std::uint64_t> requestPipe;
    std::map<std::uint32_t, std::uint64_t> completionPipe;
    for (const auto& r : records) {
        std::uint64_t pipe = 0;
        std::memcpy(&pipe, r.urb.data() + 24, 8);
        for (auto b : r.data) ASSERT_EQ(b, 0xB0 + (pipe - 0x100));
        auto& seen = r.IsRequest() ? requestPipe : completionPipe;
        // A SequenceNo may appear only once among requests and once among completions. Equal maps
        // then mean that every completion carries the number and pipe of its own request.
        ASSERT_TRUE(seen.emplace(r.header.SequenceNo, pipe).second) << "SequenceNo " << r.header.SequenceNo;
    }
    EXPECT_EQ(requestPipe, completionPipe) << "each completion carries its own request's SequenceNo";
}

}  // namespace
}  // namespace tenrec::driver

namespace tenrec::driver {
namespace {

using namespace tenrec::kernel;
using namespace tenrec::protocol;
using test::UrbCompletion;

// The mouse case through the whole stack: an interrupt read the bus keeps pending across two
// runs completes in the second, where its old number is taken by the second run's first read.
class CrossRunIoTest : public IoCaptureTest, public ::testing::WithParamInterface<std::uint16_t> {};

// The pending script is set before the first Start. The first run's read stays pending through the
// stop, and ReadRecords drains that run's single request record.
TEST_P(CrossRunIoTest, ReadPendingAcrossRunsCompletesUnpaired) {
    const std::uint16_t options = GetParam();
    device.SetUrbScript([](URB&) { return UrbCompletion::Pending; });
    Start(options);
    std::vector<std::uint8_t> first(4, 0);
    auto staleRead = test::BulkUrb(1, USBD_TRANSFER_DIRECTION_IN, first.data(), 4);
    test::UrbRequest stale(stack->Filter(), staleRead.Get());
    ASSERT_EQ(stale.Sent(), STATUS_PENDING);
    std::vector<std::uint8_t> stop(44, 0);
    ASSERT_EQ(stack->Control(IOCTL_ZEB_STOP_MONITOR, stop, 44).status, STATUS_SUCCESS);
    ASSERT_EQ(ReadRecords().size(), 1u) << "the first run holds the read's request, number 1";

    // The second run numbers its first read 1 again, so the stale completion arriving in this run
    // could be mistaken for it.
    Start(options);
    std::vector<std::uint8_t> second(4, 0);
    auto freshRead = test::BulkUrb(1, USBD_TRANSFER_DIRECTION_IN, second.data(), 4);
    test::UrbRequest fresh(stack->Filter(), freshRead.Get());
    ASSERT_EQ(fresh.Sent(), STATUS_PENDING);
    // The buffers are filled before the bus completes the reads, to stand for what the device
    // returns.
    std::fill(first.begin(), first.end(), 0xA5);  // what the device returns
    std::fill(second.begin(), second.end(), 0x5A);
    // The first CompletePending finishes the stale read, so its completion is recorded ahead of
    // the fresh one.
    ASSERT_TRUE(device.CompletePending());  // the read of the first run
    ASSERT_TRUE(device.CompletePending());
    EXPECT_EQ(stale.Wait(), STATUS_SUCCESS);
    EXPECT_EQ(fresh.Wait(), STATUS_SUCCESS);

    const auto records = ReadRecords();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_TRUE(records[0].IsRequest());
    EXPECT_EQ(records[0].header.SequenceNo, 1u);
    EXPECT_TRUE(records[1].IsCompletion());
    // The stale completion is recorded with number 0 and no data, so its 0xA5 bytes are not
    // captured. Only the fresh read's completion pairs with request 1 and carries 0x5A.
    EXPECT_EQ(records[1].header.SequenceNo, 0u) << "not the second run's request 1";
    EXPECT_EQ(records[1].header.DataLength, 0u);
    EXPECT_TRUE(records[2].IsCompletion());
    EXPECT_EQ(records[2].header.SequenceNo, 1u);
    EXPECT_EQ(records[2].data, std::vector<std::uint8_t>(4, 0x5A));
}

// The test runs once per start mode. The name generator maps the two driver options to their
// names, and any other value is named AppMonitor.
INSTANTIATE_TEST_SUITE_P(EveryMode, CrossRunIoTest,
                         ::testing::Values(kStartOptionsDriverOneShot, kStartOptionsDriverFreeRun,
                                           kStartOptionsAppMonitor),
                         [](const auto& p) {
                             switch (p.param) {
                                 case kStartOptionsDriverOneShot:
                                     return "DriverOneShot";
                                 case kStartOptionsDriverFreeRun:
                                     return "DriverFreeRun";
                                 default:
                                     return "AppMonitor";
                             }
                         });

}  // namespace
}  // namespace tenrec::driver
