// Loading the driver and attaching it to device stacks through the kernel stand-in:
// numbered control devices, parameters, pass-through, Plug and Play and removal.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <vector>

#include "driver/pool.h"
#include "driver_host.h"
#include "platform/kernel/pool.h"
#include "protocol/capture_record.h"
#include "protocol/control_blocks.h"
#include "protocol/control_codes.h"
#include "protocol/registry_values.h"
#include "urb_builder.h"

namespace tenrec::driver {
namespace {

using namespace tenrec::kernel;
using namespace tenrec::protocol;
using test::DriverHost;
using test::FakeUsbDevice;
using test::FilterStack;

// Builds a 44-byte start block that is zero except for the 16-bit options word, copied in host
// byte order at offset 2. The tests pass 44 as the output length with it.
std::vector<std::uint8_t> StartBlockBytes(std::uint16_t options) {
    std::vector<std::uint8_t> b(44, 0);
    std::memcpy(b.data() + 2, &options, 2);
    return b;
}

// Reads the 32-bit result at offset 8 by default. memcpy checks no bounds, so the reply's output
// must hold at least offset plus 4 bytes.
std::uint32_t ResultOf(const test::ControlReply& r, std::size_t offset = 8) {
    std::uint32_t v = 0;
    std::memcpy(&v, r.output.data() + offset, 4);
    return v;
}

// Each test gets a fresh host and calls Load before building a FilterStack. ParameterTest makes
// its own host because registry values must be set before Load.
class AttachmentTest : public ::testing::Test {
protected:
    DriverHost host;
};

// The two stacks take numbers 0 and 1. Removing the first frees 0, so the third stack takes 0
// rather than 2, while the second keeps 1.
TEST_F(AttachmentTest, ControlDevicesTakeTheLowestFreeNumber) {
    host.Load();
    FakeUsbDevice a;
    FakeUsbDevice b;
    FakeUsbDevice c;
    // Held by unique_ptr so that it can be destroyed partway through the test.
    auto first = std::make_unique<FilterStack>(host, a);
    FilterStack second(host, b);
    const auto dir = host.DeviceDirectory();
    EXPECT_TRUE(std::filesystem::exists(dir / "VAVARUZOD0"));
    EXPECT_TRUE(std::filesystem::exists(dir / "VAVARUZOD1"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "ZEBFILTERUSB0"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "ZEBFILTERUSB1"));
    first.reset();  // removal
    EXPECT_FALSE(std::filesystem::exists(dir / "VAVARUZOD0"));
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "ZEBFILTERUSB0"));
    FilterStack third(host, c);
    EXPECT_TRUE(std::filesystem::exists(dir / "VAVARUZOD0"));
    EXPECT_EQ(ViewOf(third.Extension().controlName), u"\\DosDevices\\VAVARUZOD0");
    EXPECT_EQ(ViewOf(third.Extension().linkName), u"\\DosDevices\\ZEBFILTERUSB0");
}

// The filter copies the PDO's device type, carries direct I/O and power-pagable flags, and has
// cleared its initializing flag. The control device uses buffered I/O and an unknown type, and its
// extension points back to the filter's.
TEST_F(AttachmentTest, FilterTakesTheStackTopsTypeAndFlags) {
    host.Load();
    FakeUsbDevice d;
    d.Pdo()->DeviceType = FILE_DEVICE_BUS_EXTENDER;
    FilterStack s(host, d);
    EXPECT_EQ(s.Filter()->DeviceType, FILE_DEVICE_BUS_EXTENDER);
    EXPECT_NE(s.Filter()->Flags & DO_DIRECT_IO, 0u);
    EXPECT_NE(s.Filter()->Flags & DO_POWER_PAGABLE, 0u);
    EXPECT_EQ(s.Filter()->Flags & DO_DEVICE_INITIALIZING, 0u);
    EXPECT_NE(s.Control()->Flags & DO_BUFFERED_IO, 0u);
    EXPECT_EQ(s.Control()->DeviceType, kernel::FILE_DEVICE_UNKNOWN);
    EXPECT_EQ(ExtensionOf(s.Control())->kind, DeviceKind::Control);
    EXPECT_EQ(ExtensionOf(s.Control())->filterExtension, &s.Extension());
}

// With no values set, attachment already allocates a buffer of the default size. The size limit
// also equals that default but is switched off, and the vendor id starts at 0xFFFF.
TEST_F(AttachmentTest, DefaultsWithoutRegistryValues) {
    host.Load();
    FakeUsbDevice d;
    FilterStack s(host, d);
    EXPECT_EQ(s.Monitor().buffer.Capacity(), kDefaultMonitorSize) << "a buffer is allocated at attachment";
    EXPECT_EQ(s.Monitor().logMaxXferSize.load(), kDefaultLogMaxXferSize);
    EXPECT_FALSE(s.Monitor().running.load());
    EXPECT_FALSE(s.Monitor().TriggerOn());
    EXPECT_FALSE(s.Monitor().sizeLimitOn.load());
    EXPECT_EQ(s.Monitor().sizeLimit.load(), kDefaultMonitorSize);
    EXPECT_EQ(s.Monitor().identity.idVendor.load(), 0xFFFF);
}

// The first two fields are written to the registry; the last two are the expected buffer capacity
// and logged transfer limit.
struct ParameterCase {
    std::uint32_t defaultMonitorSize;
    std::uint32_t logMaxXferSize;
    std::uint32_t capacity;
    std::uint32_t limit;
};

class ParameterTest : public ::testing::TestWithParam<ParameterCase> {};

TEST_P(ParameterTest, RegistryValuesAreBounded) {
    const auto& c = GetParam();
    DriverHost host;
    host.SetDword("DefaultMonitorSize", c.defaultMonitorSize);
    host.SetDword("LogMaxXferSize", c.logMaxXferSize);
    host.Load();
    FakeUsbDevice d;
    FilterStack s(host, d);
    EXPECT_EQ(s.Monitor().buffer.Capacity(), c.capacity);
    EXPECT_EQ(s.Monitor().logMaxXferSize.load(), c.limit);
}

// Traced cases: 3 MiB and 4096 are kept as given. A monitor size of 1000 comes out as a 2 MiB
// buffer, and a transfer size of 0 as 65536. A transfer size of 5 MiB is cut to 1 MiB.
INSTANTIATE_TEST_SUITE_P(Values, ParameterTest,
                         ::testing::Values(ParameterCase{3 * 1048576, 4096, 3 * 1048576, 4096},
                                           ParameterCase{1000, 0, 2 * 1048576, 65536},
                                           ParameterCase{2 * 1048576, 5 * 1048576, 2 * 1048576, 1048576}));

// A string where a DWORD is expected is ignored, and the default buffer size is used.
TEST_F(AttachmentTest, ValueOfTheWrongTypeTakesTheDefault) {
    host.SetString("DefaultMonitorSize", u"lots");
    host.Load();
    FakeUsbDevice d;
    FilterStack s(host, d);
    EXPECT_EQ(s.Monitor().buffer.Capacity(), kDefaultMonitorSize);
}

// Attachment fetches the description and location texts with locale 0x409. A second START_DEVICE
// fetches them again and replaces the stored copies, as the renamed description shows.
TEST_F(AttachmentTest, StartFetchesTheDeviceTexts) {
    host.Load();
    FakeUsbDevice d;
    FilterStack s(host, d);
    EXPECT_EQ(ViewOf(s.Extension().description), u"Fake Mass Storage");
    EXPECT_EQ(ViewOf(s.Extension().location), u"Port_#0001.Hub_#0002");
    EXPECT_EQ(d.lastTextLocale, 0x409u);
    d.description = u"Renamed";
    EXPECT_EQ(s.Pnp(IRP_MN_START_DEVICE).Status, STATUS_SUCCESS);  // a restart replaces the copies
    EXPECT_EQ(ViewOf(s.Extension().description), u"Renamed");
}

// The device's failure status reaches the caller unchanged.
TEST_F(AttachmentTest, FailedStartIsPassedBackUp) {
    host.Load();
    FakeUsbDevice d;
    d.startStatus = STATUS_INSUFFICIENT_RESOURCES;
    FilterStack s(host, d);
    EXPECT_EQ(s.Pnp(IRP_MN_START_DEVICE).Status, STATUS_INSUFFICIENT_RESOURCES);
}

TEST_F(AttachmentTest, WithoutControlDeviceTheFilterOnlyPassesTraffic) {
    host.Load();
    FakeUsbDevice d;
    // The tag fails only while the stack is built, so the URB sent later is not refused by the
    // pool.
    PoolFailTag(kPoolTag, true);  // the name buffers cannot be had
    FilterStack s(host, d);
    PoolFailTag(kPoolTag, false);
    // AddDevice still succeeds; the stack is left with no control device, no buffer and no device
    // directory entries.
    EXPECT_EQ(s.AddStatus(), STATUS_SUCCESS);
    EXPECT_EQ(s.Control(), nullptr);
    EXPECT_EQ(s.Monitor().buffer.Capacity(), 0u);
    EXPECT_TRUE(std::filesystem::is_empty(host.DeviceDirectory()));
    // The count is taken now so the check ignores requests sent during attachment.
    const int before = d.received[IRP_MJ_INTERNAL_DEVICE_CONTROL];
    std::vector<std::uint8_t> data(8);
    auto urb = test::BulkUrb(1, 0, data.data(), 8);
    EXPECT_EQ(s.Submit(urb.Get()), STATUS_SUCCESS);
    EXPECT_EQ(d.received[IRP_MJ_INTERNAL_DEVICE_CONTROL], before + 1);
}

// An unknown code returns not implemented. A version request with 4 bytes in and 8 out fails on
// buffer size.
TEST_F(AttachmentTest, ControlDeviceRefusesWhatItDoesNotServe) {
    host.Load();
    FakeUsbDevice d;
    FilterStack s(host, d);
    EXPECT_EQ(s.Control(0x220000, {}, 0).status, STATUS_NOT_IMPLEMENTED);
    EXPECT_EQ(s.Control(IOCTL_ZEB_GET_DRIVER_VERSION, std::vector<std::uint8_t>(4), 8).status,
              STATUS_INVALID_BUFFER_SIZE);

    // The status block is read right after IoCallDriver without waiting on the event, so the check
    // relies on the request completing within the call.
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK status{};
    PIRP irp = IoBuildDeviceIoControlRequest(IOCTL_INTERNAL_USB_SUBMIT_URB, s.Control(), nullptr, 0, nullptr,
                                             0, TRUE, &done, &status);
    IoCallDriver(s.Control(), irp);
    EXPECT_EQ(status.Status, STATUS_NOT_SUPPORTED);
}

// After QUERY_REMOVE, a start fails as busy with the device-removed result. CANCEL_REMOVE lets the
// same start succeed.
TEST_F(AttachmentTest, QueryRemoveRefusesStartsUntilCancelled) {
    host.Load();
    FakeUsbDevice d;
    FilterStack s(host, d);
    EXPECT_EQ(s.Pnp(IRP_MN_QUERY_REMOVE_DEVICE).Status, STATUS_SUCCESS);
    auto reply = s.Control(IOCTL_ZEB_START_MONITOR, StartBlockBytes(0x0001), 44);
    EXPECT_EQ(reply.status, STATUS_DEVICE_BUSY);
    EXPECT_EQ(ResultOf(reply), ZEB_RESULT_DEVICE_REMOVED);
    EXPECT_EQ(s.Pnp(IRP_MN_CANCEL_REMOVE_DEVICE).Status, STATUS_SUCCESS);
    reply = s.Control(IOCTL_ZEB_START_MONITOR, StartBlockBytes(0x0001), 44);
    EXPECT_EQ(reply.status, STATUS_SUCCESS);
    EXPECT_EQ(ResultOf(reply), ZEB_RESULT_DONE);
}

TEST_F(AttachmentTest, SurpriseRemovalMarksTheDeviceRemoved) {
    host.Load();
    FakeUsbDevice d;
    FilterStack s(host, d);
    EXPECT_EQ(s.Pnp(IRP_MN_SURPRISE_REMOVAL).Status, STATUS_SUCCESS);
    EXPECT_TRUE(s.Extension().surpriseRemoved);
    // The 20-byte status reply carries the flags word at offset 2.
    auto status = s.Control(IOCTL_ZEB_MONITOR_STATUS, {}, 20);
    std::uint16_t flags = 0;
    std::memcpy(&flags, status.output.data() + 2, 2);
    EXPECT_NE(flags & MONITOR_FLAG_BIT_REMOVE_DEVICE, 0);
}

TEST_F(AttachmentTest, RemovalWaitsForEveryOpenHandle) {
    host.Load();
    FakeUsbDevice d;
    FilterStack s(host, d);
    ASSERT_EQ(s.OpenHandle(), STATUS_SUCCESS);
    ASSERT_EQ(s.OpenHandle(), STATUS_SUCCESS);
    EXPECT_EQ(s.Extension().openHandles, 2);
    // Remove blocks while handles are open, so it runs on another thread. The 100 ms waits show it
    // still blocked after zero and after one close.
    auto removal = std::async(std::launch::async, [&] { return s.Remove().Status; });
    EXPECT_EQ(removal.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    EXPECT_NE(s.Monitor().removal.load(), false);
    ASSERT_EQ(s.CloseHandle(), STATUS_SUCCESS);
    EXPECT_EQ(removal.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout)
        << "one handle is still open";
    ASSERT_EQ(s.CloseHandle(), STATUS_SUCCESS);
    EXPECT_EQ(removal.get(), STATUS_SUCCESS);
    EXPECT_EQ(d.Pdo()->AttachedDevice, nullptr) << "detached";
}

TEST_F(AttachmentTest, RemovalFreesEverything) {
    host.Load();
    {
        FakeUsbDevice d;
        FilterStack s(host, d);
        // Starts a capture first, so the capture allocations exist when the stack is removed.
        s.Control(IOCTL_ZEB_START_MONITOR, StartBlockBytes(0x0001), 44);
    }
    EXPECT_EQ(PoolUsage(kPoolTag).blocks, 1) << "only the registry path copy stays until unload";
}

TEST_F(AttachmentTest, EverythingElseIsPassedDown) {
    host.Load();
    FakeUsbDevice d;
    FilterStack s(host, d);
    for (UCHAR major : {IRP_MJ_CREATE, IRP_MJ_CLOSE, IRP_MJ_READ, IRP_MJ_WRITE, IRP_MJ_DEVICE_CONTROL,
                        IRP_MJ_FLUSH_BUFFERS, IRP_MJ_SHUTDOWN, IRP_MJ_POWER, IRP_MJ_SYSTEM_CONTROL}) {
        const int before = d.received[major];
        // Each major function is sent into the stack through its PDO and must reach the fake
        // device exactly once.
        const IO_STATUS_BLOCK r = SendIrpToStack(
            d.Pdo(), [major](PIRP, PIO_STACK_LOCATION stack) { stack->MajorFunction = major; });
        EXPECT_EQ(r.Status, STATUS_SUCCESS) << int(major);
        EXPECT_EQ(d.received[major], before + 1) << int(major);
    }
    const int pnp = d.received[IRP_MJ_PNP];
    // A PnP minor code the filter does not handle also goes down, and the device's own status
    // comes back.
    EXPECT_EQ(s.Pnp(IRP_MN_QUERY_CAPABILITIES).Status, STATUS_NOT_SUPPORTED);
    EXPECT_EQ(d.received[IRP_MJ_PNP], pnp + 1);
}

}  // namespace
}  // namespace tenrec::driver
