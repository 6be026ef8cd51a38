// The reader threads on a ring buffer filled by the test, without a driver: garbage before
// and between records, a record split across the end of a free-run ring, and records whose
// bytes arrive in pieces.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <thread>

#include "app/document/record_builder.h"
#include "app/engine/monitor_obj.h"
#include "app/engine/monitor_status.h"
#include "app/engine/monitor_threads.h"
#include "app/engine/record_recognition.h"
#include "engine_test_support.h"
#include "protocol/capture_record.h"
#include "protocol/control_codes.h"

namespace tenrec::engine::test {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// Also passed to DriverSetting2, so the monitoring object and every ring in these tests agree on
// the size.
constexpr std::uint32_t kRingSize = 2000000;

// The URB is 24 bytes and its first byte is 24. Data byte i is i*7+sequenceNo, so records with
// different numbers differ in every byte. For example, record 2 with 400 bytes has data starting
// 2, 9, 16. A trigger record also gets RECORD_TRIGGER in its flags.
Bytes Record(std::uint32_t sequenceNo, std::size_t dataLength, bool trigger = false) {
    Bytes urb(24, 0);
    urb[0] = 24;
    Bytes data(dataLength);
    for (std::size_t i = 0; i < dataLength; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + sequenceNo);
    document::RecordFields fields;
    fields.sequenceNo = sequenceNo;
    fields.flags =
        static_cast<std::uint16_t>(protocol::kRequestBaseFlags | (trigger ? protocol::RECORD_TRIGGER : 0));
    fields.transferBufferLength = static_cast<std::uint32_t>(dataLength);
    return document::BuildRecord(fields, urb, data);
}

// OnRecord runs on the reader thread and Count on the test thread, and the lock serves both. Each
// record's bytes are copied, so whole records can be compared after the reader has ended.
class KeepingReceiver : public RecordReceiver {
public:
    void OnRecord(std::span<const std::uint8_t> record) override {
        const std::lock_guard guard(lock);
        records.emplace_back(record.begin(), record.end());
    }
    std::size_t Count() {
        const std::lock_guard guard(lock);
        return records.size();
    }
    std::mutex lock;
    std::vector<Bytes> records;
};

// A monitoring object without a device: the reader needs only its mode, the ring buffer, the
// analysis buffer and the events.
class ReaderTest : public ::testing::Test {
protected:
    // A directory per process id keeps parallel test processes apart. TENREC_DEVICE_DIR points at
    // it for the fixture's lifetime, and the destructor unsets it and removes the directory.
    ReaderTest() {
        m_dir = std::filesystem::temp_directory_path() / ("tenrec-reader-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_dir);
        ::setenv("TENREC_DEVICE_DIR", m_dir.c_str(), 1);
    }
    ~ReaderTest() override {
        ::unsetenv("TENREC_DEVICE_DIR");
        std::filesystem::remove_all(m_dir);
    }

    std::unique_ptr<CMonitorObj> Monitor(CRingBuffer& ring, bool freeRun) {
        auto monitor = std::make_unique<CMonitorObj>("\\\\.\\VAVARUZOD29", sink, target, &ring, &receiver);
        std::uint32_t size = 0;
        // No device answers; the choices are remembered and the analysis buffer is allocated all the same.
        EXPECT_EQ(monitor->DriverSetting(size, 65536, true, true, true), kStatusSystemCallFailed);
        EXPECT_EQ(monitor->DriverSetting2(kRingSize, freeRun, nullptr), kStatusSystemCallFailed);
        // Called after both settings calls.
        monitor->Prepare();
        return monitor;
    }

    bool WaitForRecords(std::size_t n) {
        // Polls the receiver for up to 10 s.
        return usbsim::test::WaitFor([&] { return receiver.Count() >= n; }, 10s);
    }

    std::filesystem::path m_dir;
    RunSink sink;
    TargetDeviceInfo target;
    KeepingReceiver receiver;
};

TEST_F(ReaderTest, FreeRunSkipsGarbageAndHandsASplitRecordOnAsOneCopy) {
    CRingBuffer ring(kRingSize, true, true);
    auto monitor = Monitor(ring, true);
    // Move the read and write points close to the end, so the second record straddles it.
    ASSERT_TRUE(ring.Push(Bytes(kRingSize - 300, 0)));
    ASSERT_EQ(ring.Skip(kRingSize - 300), kRingSize - 300);

    const Bytes first = Record(1, 100);
    const Bytes second = Record(2, 400, true);
    Bytes stream = {'x', 'Z', 'E', 'B', '#', 'Z', 'E'};  // garbage, a false "ZEB" and a cut signature
    stream.insert(stream.end(), first.begin(), first.end());
    stream.insert(stream.end(), {'Z', 'Z', 'q'});
    stream.insert(stream.end(), second.begin(), second.end());
    // More than 300 bytes, so the stream must wrap to offset 0.
    ASSERT_GT(stream.size(), 300u);
    ASSERT_TRUE(ring.Push(stream));
    // The reader is woken through the data event.
    win32::SetEvent(monitor->DataEvent());

    std::thread reader([&] { MonitorThreadRead(*monitor); });
    EXPECT_TRUE(WaitForRecords(2));
    monitor->RequestStop();
    reader.join();

    ASSERT_EQ(receiver.records.size(), 2u);
    EXPECT_EQ(receiver.records[0], first);
    EXPECT_EQ(receiver.records[1], second) << "the record across the end arrives whole";
    EXPECT_EQ(monitor->PacketCount(), 2u);
    EXPECT_EQ(ring.Stored(), 0u) << "free-run consumes what it read";
    EXPECT_EQ(sink.StatusTexts().size(), 1u) << "the trigger record is announced by the reader";
    EXPECT_EQ(sink.StatusTexts()[0].second, kTriggerColourReaderThread);
}

struct PieceCase {
    const char* name;
    bool freeRun;
};

// Runs once with a linear buffer, where records are read in place, and once with a free-run ring,
// where they are copied.
class PieceByPiece : public ReaderTest, public ::testing::WithParamInterface<PieceCase> {};

TEST_P(PieceByPiece, ARecordArrivingInPiecesIsHandedOnOnceItIsComplete) {
    CRingBuffer ring(kRingSize, GetParam().freeRun, true);
    auto monitor = Monitor(ring, GetParam().freeRun);
    std::thread reader([&] { MonitorThreadRead(*monitor); });

    Bytes all;
    for (std::uint32_t n = 1; n <= 20; ++n) {
        const Bytes r = Record(n, n * 37);
        all.insert(all.end(), r.begin(), r.end());
    }
    // Pieces that cut headers and data anywhere, with pauses for the reader to see each cut.
    for (std::size_t at = 0; at < all.size();) {
        // Pieces are 17 + at % 211 bytes, so they range from 17 to 227. At 0 the piece is 17, at
        // 17 it is 34, and at 51 it is 68. The last piece is cut to what is left.
        const std::size_t piece = std::min<std::size_t>(all.size() - at, 17 + at % 211);
        ASSERT_TRUE(ring.Push(std::span(all).subspan(at, piece)));
        win32::SetEvent(monitor->DataEvent());
        at += piece;
        if (at % 5 == 0) std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(WaitForRecords(20));
    monitor->RequestStop();
    reader.join();
    ASSERT_EQ(receiver.records.size(), 20u);
    // The records must arrive in order and match byte for byte.
    for (std::uint32_t n = 1; n <= 20; ++n) EXPECT_EQ(receiver.records[n - 1], Record(n, n * 37));
}

INSTANTIATE_TEST_SUITE_P(Readers, PieceByPiece,
                         ::testing::Values(PieceCase{"OneShotInPlace", false},
                                           PieceCase{"FreeRunCopies", true}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(ReaderTest, TheForcedBreakEndsAWaitingReader) {
    CRingBuffer ring(kRingSize, false, true);
    auto monitor = Monitor(ring, false);
    // The reader's 0 is checked inside its own thread.
    std::thread reader([&] { EXPECT_EQ(MonitorThreadRead(*monitor), 0u); });
    std::this_thread::sleep_for(50ms);
    // Called while the reader waits on an empty buffer. Afterwards StopRequested is still false,
    // so the reader ended without the ordinary stop request.
    KyouseiStop(*monitor);
    reader.join();
    EXPECT_FALSE(monitor->StopRequested());
}

TEST(RecordRecognition, EachFailedCheckTellsHowFarToSkip) {
    const Bytes good = Record(5, 10);
    struct Case {
        const char* name;
        std::size_t at;
        std::uint8_t value;
        std::uint32_t skip;
    };
    const Case cases[] = {
        {"no Z", 0, 'Y', 1},        {"no E", 1, 'X', 1},         {"no ?/!", 3, '#', 3},
        {"not valid", 12, 0x04, 4}, {"size below 44", 4, 43, 4}, {"size above the maximum", 6, 0x10, 4},
    };
    // The same maximum size is passed in every call. The good record must be recognized with
    // recordSize equal to its whole length.
    EXPECT_TRUE(RecognizeRecord(good, 65588).record);
    EXPECT_EQ(RecognizeRecord(good, 65588).recordSize, good.size());
    for (const Case& c : cases) {
        Bytes b = good;
        b[c.at] = c.value;
        // Offset 4 starts a little-endian 4-byte size. Clearing bytes 5 to 7 makes it exactly 43,
        // not a mix with the good record's bytes. In the next case, 0x10 at offset 6 gives a size
        // of at least 1 048 576.
        if (c.at == 4) b[5] = b[6] = b[7] = 0;
        const Recognition r = RecognizeRecord(b, 65588);
        EXPECT_FALSE(r.record) << c.name;
        EXPECT_EQ(r.skip, c.skip) << c.name;
    }
    // 43 bytes are too few even to hold a header.
    EXPECT_FALSE(RecognizeRecord(std::span(good).first(43), 65588).record) << "fewer than 44 bytes";
}

TEST(MonitorStatusMapping, DriverResultsBecomeRunStatuses) {
    struct Case {
        std::uint16_t flags;
        std::uint32_t result;
        std::uint32_t status;
    };
    // Results with no mapping pass through unchanged, and the listed ones become run statuses. The
    // remove flag alone also gives kStatusDeviceRemoved.
    const Case cases[] = {
        {0, 0, kStatusSuccess},
        {0, 0x80000001, 0x80000001},
        {0, 0x80000004, kStatusDriverBufferFailed},
        {0, 0x80000008, 0x80000008},
        {0, 0xDEAD0001, kStatusDeviceRemoved},
        {protocol::MONITOR_FLAG_BIT_REMOVE_DEVICE, 0, kStatusDeviceRemoved},
        {0xFFFF, 0, kStatusSuccess},  // a word of all ones is no removal
        {0, 0x12345678, 0x12345678},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MapDriverResult(c.flags, c.result), c.status) << std::hex << c.flags << " " << c.result;
    }
}

}  // namespace
}  // namespace tenrec::engine::test
