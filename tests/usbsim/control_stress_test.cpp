// Control requests nobody would send on purpose, against a running usbsim: the virtual host
// survives every one, its non-paged pool stays within its limit, and every device still
// captures afterwards.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <random>
#include <thread>

#include "protocol/capture_record.h"
#include "protocol/control_blocks.h"
#include "protocol/control_codes.h"
#include "protocol/trigger_block.h"
#include "usbsim_process.h"

namespace tenrec::usbsim::test {
namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t kMiB = 1048576;
constexpr std::uint32_t kStatusSuccess = 0;
constexpr std::uint32_t kTransportFailed = 0xFFFFFFFF;  // what ControlHandle reports for a lost connection

std::vector<std::uint8_t> SetBufferBlock(std::uint32_t size) {
    std::vector<std::uint8_t> block(16, 0);
    block[0] = 16;
    std::memcpy(block.data() + 8, &size, 4);
    return block;
}

struct BufferAnswer {
    std::uint32_t status = kTransportFailed;
    std::uint32_t capacity = 0;
    std::uint32_t result = 0;
};

BufferAnswer SetBuffer(ControlHandle& handle, std::uint32_t size) {
    const devio::Reply r = handle.Call(protocol::IOCTL_ZEB_SET_MONITOR_BUF, SetBufferBlock(size), 16);
    BufferAnswer a;
    a.status = r.status;
    if (r.output.size() >= 16) {
        std::memcpy(&a.capacity, r.output.data() + 8, 4);
        std::memcpy(&a.result, r.output.data() + 12, 4);
    }
    return a;
}

// Puts a device back into a state a capture starts from, whatever random requests left.
void Reset(ControlHandle& handle) {
    std::vector<std::uint8_t> stop(44, 0);
    stop[0] = 44;
    (void)handle.Call(protocol::IOCTL_ZEB_STOP_MONITOR, stop, 44);
    std::vector<std::uint8_t> trigger(sizeof(protocol::AppTriggerBlock), 0);
    const protocol::TriggerBlock off = protocol::DefaultTriggerBlock();
    std::memcpy(trigger.data() + offsetof(protocol::AppTriggerBlock, trigger), &off, sizeof off);
    (void)handle.Call(protocol::IOCTL_ZEB_SET_APP_TRIGGER, trigger,
                      static_cast<std::uint32_t>(trigger.size()));
    std::vector<std::uint8_t> limit(16, 0);
    (void)handle.Call(protocol::IOCTL_ZEB_SET_APP_MONITOR, limit, 16);
    std::vector<std::uint8_t> xfer(16, 0);
    const std::uint32_t data = protocol::kDefaultLogMaxXferSize;
    std::memcpy(xfer.data() + 8, &data, 4);
    (void)handle.Call(protocol::IOCTL_ZEB_SET_MAX_XFER_SIZE, xfer, 16);
    (void)handle.MonitorFlags();  // consumes the stop states a random run left
}

TEST(UsbsimControlRequests, OversizedBufferRequestGetsWhatThePoolHasAndTheHostStaysSmall) {
    UsbsimProcess usbsim;
    ASSERT_TRUE(usbsim.Start(
        {"--nonpaged-pool-mb", "64", "--plug", "hid:workload=off", "--plug", "vendor:workload=off"}));
    ControlHandle first(usbsim.ControlPath(0));
    ControlHandle second(usbsim.ControlPath(1));
    ASSERT_TRUE(first.Open());
    ASSERT_TRUE(second.Open());
    const auto before = usbsim.Pool();
    ASSERT_TRUE(before.has_value());
    EXPECT_EQ(before->limit, 64 * kMiB);

    // The second device gives its default buffer back; then four gibibytes fail for the first as
    // on a real system, and the driver's fallback settles for what the pool has left.
    EXPECT_EQ(SetBuffer(second, 0).capacity, 0u);
    const BufferAnswer big = SetBuffer(first, 0xFFFFFFFF);
    EXPECT_EQ(big.status, kStatusSuccess);
    EXPECT_EQ(big.result, protocol::ZEB_RESULT_DONE);
    EXPECT_GT(big.capacity, 32 * kMiB);
    EXPECT_LE(big.capacity, 64 * kMiB);
    // Nothing left for the other device's buffer: none at all, and its start says so.
    const BufferAnswer none = SetBuffer(second, 8 * kMiB);
    EXPECT_EQ(none.status, kStatusSuccess);
    EXPECT_EQ(none.result, protocol::ZEB_RESULT_NO_BUFFER);
    EXPECT_EQ(none.capacity, 0u);
    std::vector<std::uint8_t> start(44, 0);
    start[0] = 44;
    start[2] = 1;
    const devio::Reply refused = second.Call(protocol::IOCTL_ZEB_START_MONITOR, start, 44);
    ASSERT_EQ(refused.output.size(), 44u);
    std::uint32_t result = 0;
    std::memcpy(&result, refused.output.data() + 8, 4);
    EXPECT_EQ(result, protocol::ZEB_RESULT_NO_BUFFER);

    const auto after = usbsim.Pool();
    ASSERT_TRUE(after.has_value());
    EXPECT_LE(after->peak, after->limit);
    EXPECT_GT(after->refused, before->refused);
    const auto resident = usbsim.MemoryKb("VmHWM");
    ASSERT_TRUE(resident.has_value());
    EXPECT_LT(*resident * 1024, 512 * kMiB) << "the host never held more than its pool and some change";

    // The first device captures in the buffer it got.
    int code = 0;
    ASSERT_TRUE(first.StartMonitor());
    usbsim.Ctl({"workload", "1", "step=1"}, code);
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(ParseRecords(first.StopAndRead()).empty());
}

// One random control request: valid codes with random blocks and sizes, codes of other
// methods and unknown codes, buffers short, exact and long.
class RequestMaker {
public:
    explicit RequestMaker(std::uint64_t seed) : m_random(seed) {}

    struct Made {
        std::uint32_t code = 0;
        std::vector<std::uint8_t> input;
        std::uint32_t outputLength = 0;
    };

    Made Next() {
        Made m;
        m.code = Code();
        m.input.resize(Length());
        for (auto& byte : m.input) byte = static_cast<std::uint8_t>(m_random());
        if (m.input.size() >= 4 && Chance(50)) {
            // Block sizes and counts the driver reads at offset 0 (read count) and 8 (buffer size,
            // data limit, size limit), from nothing to absurd.
            const std::uint32_t sizes[] = {0,
                                           1,
                                           static_cast<std::uint32_t>(kMiB),
                                           static_cast<std::uint32_t>(2 * kMiB + 1),
                                           static_cast<std::uint32_t>(m_random() % (96 * kMiB)),
                                           static_cast<std::uint32_t>(m_random()),
                                           0xFFFFFFFF};
            const std::uint32_t size = sizes[m_random() % std::size(sizes)];
            const std::size_t at = m.input.size() >= 12 && Chance(70) ? 8 : 0;
            std::memcpy(m.input.data() + at, &size, 4);
        }
        m.outputLength = Chance(10) ? static_cast<std::uint32_t>(m_random() % (16 * kMiB)) : Length();
        return m;
    }

private:
    bool Chance(unsigned percent) { return m_random() % 100 < percent; }

    std::uint32_t Code() {
        static constexpr std::array kCodes = {
            protocol::IOCTL_ZEB_GET_DRIVER_VERSION,  protocol::IOCTL_ZEB_MONITOR_STATUS,
            protocol::IOCTL_ZEB_START_MONITOR,       protocol::IOCTL_ZEB_STOP_MONITOR,
            protocol::IOCTL_ZEB_SET_MONITOR_BUF,     protocol::IOCTL_ZEB_SET_MAX_XFER_SIZE,
            protocol::IOCTL_ZEB_GET_BUFFER_INFO,     protocol::IOCTL_ZEB_SET_APP_MONITOR,
            protocol::IOCTL_ZEB_SET_APP_TRIGGER,     protocol::IOCTL_ZEB_GET_MONITOR_LENGTH,
            protocol::IOCTL_ZEB_READ_MONITOR_DATA,   protocol::IOCTL_ZEB_DRIVER_READPOINT_HOSEI,
            protocol::IOCTL_ZEB_GET_DEVICE_ID,       protocol::IOCTL_ZEB_GET_DEVICE_TEXT,
            protocol::IOCTL_ZEB_GET_USB_DEVICE_INFO, protocol::IOCTL_ZEB_GET_DEVICE_PROPERTY};
        const unsigned kind = static_cast<unsigned>(m_random() % 100);
        const std::uint32_t valid = kCodes[m_random() % kCodes.size()];
        if (kind < 75) return valid;
        if (kind < 85) return (valid & ~3u) | static_cast<std::uint32_t>(m_random() % 4);  // another method
        return static_cast<std::uint32_t>(m_random());                                     // unknown
    }

    // Empty, a byte short of a block, a block, or longer, up to a mebibyte now and then.
    std::uint32_t Length() {
        static constexpr std::uint32_t kBlocks[] = {4, 8, 12, 13, 14, 15, 16, 20, 44, 84};
        switch (m_random() % 6) {
            case 0:
                return 0;
            case 1:
                return kBlocks[m_random() % std::size(kBlocks)] - 1;
            case 2:
            case 3:
                return kBlocks[m_random() % std::size(kBlocks)];
            case 4:
                return static_cast<std::uint32_t>(m_random() % 4096);
            default:
                return static_cast<std::uint32_t>(m_random() % kMiB);
        }
    }

    std::mt19937_64 m_random;
};

TEST(UsbsimControlRequests, RandomRequestsLeaveTheHostUpWithinItsPoolAndEveryDeviceCapturing) {
    constexpr std::uint64_t kPoolMiB = 128;
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer's shadow of every touched page counts in the resident size: a bound that
    // still catches unbounded growth, not the figure of a plain build.
    constexpr std::uint64_t kResidentBeyondPoolMiB = 1536;
#else
    constexpr std::uint64_t kResidentBeyondPoolMiB = 768;
#endif
    constexpr int kRequests = 3000;
    constexpr int kHandlesPerDevice = 2;  // two handles of one device race for its buffer
    constexpr auto kTimeBudget = 90s;     // a bound on the run, not a speed goal: the count ends it first

    UsbsimProcess usbsim;
    ASSERT_TRUE(usbsim.Start({"--nonpaged-pool-mb", std::to_string(kPoolMiB), "--plug", "msc:rate=20",
                              "--plug", "hid:rate=50", "--plug", "iso", "--plug", "vendor:rate=5"}));
    constexpr int kDevices = 4;
    const auto baseline = usbsim.Pool();
    ASSERT_TRUE(baseline.has_value());

    std::atomic<int> sent{0};
    std::atomic<int> lost{0};
    const auto end = std::chrono::steady_clock::now() + kTimeBudget;
    std::vector<std::thread> senders;
    for (int device = 0; device < kDevices; ++device) {
        for (int h = 0; h < kHandlesPerDevice; ++h) {
            senders.emplace_back([&, device, h] {
                ControlHandle handle(usbsim.ControlPath(device));
                if (!handle.Open()) {
                    ++lost;
                    return;
                }
                RequestMaker maker(0x7E4E0000u + static_cast<std::uint64_t>(device * kHandlesPerDevice + h));
                while (sent.fetch_add(1) < kRequests && std::chrono::steady_clock::now() < end) {
                    RequestMaker::Made m = maker.Next();
                    if (handle.Call(m.code, std::move(m.input), m.outputLength).status == kTransportFailed) {
                        ++lost;
                        return;
                    }
                }
            });
        }
    }
    for (auto& t : senders) t.join();
    EXPECT_EQ(lost.load(), 0) << "a connection broke: usbsim went down or dropped a handle";

    const auto stressed = usbsim.Pool();
    ASSERT_TRUE(stressed.has_value()) << "usbsim no longer answers";
    EXPECT_LE(stressed->peak, kPoolMiB * kMiB);
    const auto resident = usbsim.MemoryKb("VmHWM");
    ASSERT_TRUE(resident.has_value());
    EXPECT_LT(*resident * 1024, (kPoolMiB + kResidentBeyondPoolMiB) * kMiB)
        << "beyond the pool, only the requests in flight";

    // No buffer leaked: with every device's buffer freed, the pool holds what it held at the
    // start without the devices' default buffers (16 MiB each), give or take transfers in flight.
    std::vector<std::unique_ptr<ControlHandle>> handles;
    for (int device = 0; device < kDevices; ++device) {
        handles.push_back(std::make_unique<ControlHandle>(usbsim.ControlPath(device)));
        ASSERT_TRUE(handles.back()->Open());
        Reset(*handles.back());
        EXPECT_EQ(SetBuffer(*handles.back(), 0).capacity, 0u);
    }
    const auto freed = usbsim.Pool();
    ASSERT_TRUE(freed.has_value());
    EXPECT_LT(freed->inUse, baseline->inUse - kDevices * 16 * kMiB + kMiB);

    for (int device = 0; device < kDevices; ++device) {
        SCOPED_TRACE(device);
        const BufferAnswer buffer = SetBuffer(*handles[static_cast<std::size_t>(device)], 4 * kMiB);
        EXPECT_EQ(buffer.result, protocol::ZEB_RESULT_DONE);
        EXPECT_EQ(buffer.capacity, 4 * kMiB);
        const auto records = CaptureUntil(*handles[static_cast<std::size_t>(device)],
                                          [](const auto& r) { return r.size() >= 8; });
        EXPECT_GE(records.size(), 8u) << "the device captures again";
    }
}

}  // namespace
}  // namespace tenrec::usbsim::test
