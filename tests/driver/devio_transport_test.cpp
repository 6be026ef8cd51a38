// Every control code over the real control-device transport: a devio client connects to
// the control device's socket (one connection is one handle) and sends the requests the
// application sends.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "driver_host.h"
#include "platform/devio/devio.h"
#include "protocol/control_blocks.h"
#include "protocol/control_codes.h"
#include "record_stream.h"
#include "urb_builder.h"

namespace tenrec::driver {
namespace {

using namespace tenrec::kernel;
using namespace tenrec::protocol;

// Unaligned host-order read with no bounds check; offset + sizeof(T) must lie within the vector.
template <typename T>
T At(const std::vector<std::uint8_t>& b, std::size_t offset) {
    T v{};
    std::memcpy(&v, b.data() + offset, sizeof v);
    return v;
}
// Writes the value in host byte order at offset; the vector must already be large enough.
template <typename T>
void Put(std::vector<std::uint8_t>& b, std::size_t offset, T v) {
    std::memcpy(b.data() + offset, &v, sizeof v);
}

class DevioTransportTest : public ::testing::Test {
protected:
    // The host is loaded and the stack built before connecting; Connect returns null and sets
    // error when the socket does not accept.
    void SetUp() override {
        host.Load();
        stack = std::make_unique<test::FilterStack>(host, device);
        int error = 0;
        client = devio::Client::Connect(host.DeviceDirectory() / "VAVARUZOD0", error);
        ASSERT_NE(client, nullptr) << "errno " << error;
    }
    // The client is closed before the stack is destroyed, because removal waits for every open
    // handle to close, so the reverse order would block teardown.
    void TearDown() override {
        client.reset();
        stack.reset();
    }
    // The EXPECT covers only transport failure; the driver's own result comes back in reply.status
    // and is checked by each caller.
    devio::Reply Call(std::uint32_t code, std::vector<std::uint8_t> input, std::uint32_t outputLength) {
        devio::Request request;
        request.code = code;
        request.input = std::move(input);
        request.outputLength = outputLength;
        devio::Reply reply;
        int error = 0;
        EXPECT_TRUE(client->Call(request, reply, error)) << "errno " << error;
        return reply;
    }
    // A buffered block: the same bytes in and out.
    devio::Reply Block(std::uint32_t code, std::vector<std::uint8_t> block) {
        // The output length equals the input length, so the reply overwrites the same block.
        const auto n = static_cast<std::uint32_t>(block.size());
        return Call(code, std::move(block), n);
    }

    test::DriverHost host;
    test::FakeUsbDevice device;
    std::unique_ptr<test::FilterStack> stack;
    std::unique_ptr<devio::Client> client;
};

TEST_F(DevioTransportTest, EveryControlCode) {
    // Connecting alone counts as one open handle, before any request is sent.
    EXPECT_EQ(stack->Extension().openHandles, 1) << "the connection is an open handle";

    auto r = Block(IOCTL_ZEB_GET_DRIVER_VERSION, std::vector<std::uint8_t>(8, 0));
    EXPECT_EQ(static_cast<NTSTATUS>(r.status), STATUS_SUCCESS);
    EXPECT_EQ(r.information, 8u);
    EXPECT_EQ(r.output, (std::vector<std::uint8_t>{8, 0, 0, 0, 0, 5, 1, 1}));

    std::vector<std::uint8_t> buffer(16, 0);
    // The requested buffer size goes at offset 8; the reply echoes the size there and puts the
    // result code at offset 12.
    Put<std::uint32_t>(buffer, 8, 4 * 1048576);
    r = Block(IOCTL_ZEB_SET_MONITOR_BUF, buffer);
    EXPECT_EQ(At<std::uint32_t>(r.output, 8), 4u * 1048576);
    EXPECT_EQ(At<std::uint32_t>(r.output, 12), ZEB_RESULT_DONE);

    std::vector<std::uint8_t> xfer(16, 0);
    Put<std::uint32_t>(xfer, 8, 4096);
    r = Block(IOCTL_ZEB_SET_MAX_XFER_SIZE, xfer);
    EXPECT_EQ(At<std::uint32_t>(r.output, 8), 4096u);

    // A 20-byte info block reports back both settings: the buffer size at 8 and the maximum
    // transfer size at 12.
    r = Block(IOCTL_ZEB_GET_BUFFER_INFO, std::vector<std::uint8_t>(20, 0));
    EXPECT_EQ(r.information, 20u);
    EXPECT_EQ(At<std::uint32_t>(r.output, 8), 4u * 1048576);
    EXPECT_EQ(At<std::uint32_t>(r.output, 12), 4096u);

    std::vector<std::uint8_t> app(16, 0);
    Put<std::uint32_t>(app, 4, APP_MONITOR_OPTION_SIZE_LIMIT);
    Put<std::uint32_t>(app, 8, 1048576);
    r = Block(IOCTL_ZEB_SET_APP_MONITOR, app);
    EXPECT_EQ(At<std::uint32_t>(r.output, 12), ZEB_RESULT_DONE);

    // The trigger block sits at offset 12 of the 84-byte input; the result code returns at offset
    // 8.
    std::vector<std::uint8_t> trigger(84, 0);
    const TriggerBlock t = DefaultTriggerBlock();
    std::memcpy(trigger.data() + 12, &t, sizeof t);
    r = Block(IOCTL_ZEB_SET_APP_TRIGGER, trigger);
    EXPECT_EQ(r.information, 84u);
    EXPECT_EQ(At<std::uint32_t>(r.output, 8), ZEB_RESULT_DONE);

    std::vector<std::uint8_t> start(44, 0);
    Put<std::uint16_t>(start, 2, kStartOptionsAppMonitor);
    r = Block(IOCTL_ZEB_START_MONITOR, start);
    EXPECT_EQ(static_cast<NTSTATUS>(r.status), STATUS_SUCCESS);
    EXPECT_EQ(r.information, 44u);
    // A second start while running is refused as busy, with the running result code at 8 and the
    // running flag set.
    r = Block(IOCTL_ZEB_START_MONITOR, start);
    EXPECT_EQ(static_cast<NTSTATUS>(r.status), STATUS_DEVICE_BUSY);
    EXPECT_EQ(At<std::uint32_t>(r.output, 8), ZEB_RESULT_RUNNING);
    EXPECT_NE(At<std::uint16_t>(r.output, 2) & MONITOR_FLAG_BIT_RUNNING, 0);

    std::vector<std::uint8_t> data(100, 0x5C);
    auto urb = test::BulkUrb(1, 0, data.data(), 100);
    ASSERT_EQ(stack->Submit(urb.Get()), STATUS_SUCCESS);

    r = Call(IOCTL_ZEB_MONITOR_STATUS, {}, 20);
    const std::uint32_t stored = At<std::uint32_t>(r.output, 8);
    // Two records, the request and its completion, each with 52 header bytes plus a copy of the
    // URB; the 100 data bytes appear once, in the request record.
    EXPECT_EQ(stored, 2 * (52u + test::kTransferUrbSize) + 100);
    EXPECT_NE(At<std::uint16_t>(r.output, 2) & MONITOR_FLAG_BIT_RUNNING, 0);

    r = Call(IOCTL_ZEB_GET_MONITOR_LENGTH, {}, 4);
    EXPECT_EQ(At<std::uint32_t>(r.output, 0), stored);

    std::vector<std::uint8_t> stop(44, 0);
    r = Block(IOCTL_ZEB_STOP_MONITOR, stop);
    EXPECT_EQ(r.information, 44u);
    EXPECT_GE(At<SystemTime>(r.output, 12).wYear, 2024);

    EXPECT_EQ(static_cast<NTSTATUS>(Call(IOCTL_ZEB_DRIVER_READPOINT_HOSEI, {}, 0).status), STATUS_SUCCESS);
    std::vector<std::uint8_t> count(4);
    Put<std::uint32_t>(count, 0, stored);
    // The 4-byte input is the number of bytes to read, and the output is sized to match.
    r = Call(IOCTL_ZEB_READ_MONITOR_DATA, count, stored);
    EXPECT_EQ(static_cast<NTSTATUS>(r.status), STATUS_SUCCESS);
    ASSERT_EQ(r.output.size(), stored);
    const auto records = test::ParseRecords(r.output);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].data, data);
    // A count of zero is refused as an invalid buffer size, even though 16 output bytes are
    // offered.
    Put<std::uint32_t>(count, 0, 0);
    r = Call(IOCTL_ZEB_READ_MONITOR_DATA, count, 16);
    EXPECT_EQ(static_cast<NTSTATUS>(r.status), STATUS_INVALID_BUFFER_SIZE);

    std::vector<std::uint8_t> id(512, 0);
    // The query type goes at offset 6; the reply gives the byte length at 10 and the string from
    // 12, including its terminating null.
    Put<std::uint32_t>(id, 6, protocol::BusQueryDeviceID);
    r = Block(IOCTL_ZEB_GET_DEVICE_ID, id);
    const std::u16string expectedId = device.deviceId + u'\0';
    EXPECT_EQ(At<std::uint16_t>(r.output, 10), expectedId.size() * 2);
    EXPECT_EQ(r.information, 12 + expectedId.size() * 2);
    EXPECT_EQ(std::memcmp(r.output.data() + 12, expectedId.data(), expectedId.size() * 2), 0);

    Put<std::uint32_t>(id, 6, protocol::BusQueryHardwareIDs);
    r = Block(IOCTL_ZEB_GET_DEVICE_ID, id);
    // For hardware ids the length covers the whole multi-string: the stored list plus one final
    // null char16_t.
    EXPECT_EQ(At<std::uint16_t>(r.output, 10), (device.hardwareIds.size() + 1) * 2) << "the whole list";

    Put<std::uint32_t>(id, 6, protocol::BusQueryInstanceID);
    // A 20-byte block leaves 20 - 12 = 8 bytes for the string, so the length is cut to 8 and the
    // whole 20 bytes count as returned.
    std::vector<std::uint8_t> small(20, 0);
    Put<std::uint32_t>(small, 6, protocol::BusQueryInstanceID);
    r = Block(IOCTL_ZEB_GET_DEVICE_ID, small);
    EXPECT_EQ(At<std::uint16_t>(r.output, 10), 8u) << "cut to the output less 12";
    EXPECT_EQ(r.information, 20u);

    std::vector<std::uint8_t> text(512, 0);
    // The text type goes at offset 4 and 1033 at 8 as the locale; the reply gives the length at 12
    // and the text from 14.
    Put<std::uint32_t>(text, 4, protocol::DeviceTextDescription);
    Put<std::uint32_t>(text, 8, 1033);
    r = Block(IOCTL_ZEB_GET_DEVICE_TEXT, text);
    const std::u16string description = device.description + u'\0';
    EXPECT_EQ(At<std::uint16_t>(r.output, 12), description.size() * 2);
    EXPECT_EQ(r.information, 14 + description.size() * 2);
    EXPECT_EQ(std::memcmp(r.output.data() + 14, description.data(), description.size() * 2), 0);

    r = Block(IOCTL_ZEB_GET_USB_DEVICE_INFO, std::vector<std::uint8_t>(15, 0));
    EXPECT_EQ(r.information, 15u);
    EXPECT_EQ(At<std::uint16_t>(r.output, 8), 0xFFFF);

    // The property type goes at 6 and the requested length, 1024, at 10; the reply gives the
    // length at 10 and the string from 12.
    std::vector<std::uint8_t> property(1037, 0);
    Put<std::uint32_t>(property, 6, protocol::DevicePropertyDeviceDescription);
    Put<std::uint16_t>(property, 10, 1024);
    r = Block(IOCTL_ZEB_GET_DEVICE_PROPERTY, property);
    const std::u16string propertyText = u"Fake USB Mass Storage Device";
    EXPECT_EQ(At<std::uint16_t>(r.output, 10), (propertyText.size() + 1) * 2);
    EXPECT_EQ(r.information, 12 + (propertyText.size() + 1) * 2);
    Put<std::uint32_t>(property, 6, 8);  // DevicePropertyManufacturer
    r = Block(IOCTL_ZEB_GET_DEVICE_PROPERTY, property);
    EXPECT_EQ(At<std::uint16_t>(r.output, 10), (std::u16string_view(u"Fake Maker").size() + 1) * 2);
    // A property the bus did not supply still succeeds, with only the 12-byte header returned.
    Put<std::uint32_t>(property, 6, 15);  // a property the bus did not give
    r = Block(IOCTL_ZEB_GET_DEVICE_PROPERTY, property);
    EXPECT_EQ(static_cast<NTSTATUS>(r.status), STATUS_SUCCESS) << "the caller judges by the byte count";
    EXPECT_EQ(r.information, 12u);
    // A requested length of 2000 exceeds the 1037-byte output, so the request is refused.
    Put<std::uint16_t>(property, 10, 2000);  // more than the output holds
    r = Block(IOCTL_ZEB_GET_DEVICE_PROPERTY, property);
    EXPECT_EQ(static_cast<NTSTATUS>(r.status), STATUS_INVALID_BUFFER_SIZE);

    // An unknown control code is refused as not implemented.
    r = Call(0x220100, {}, 0);
    EXPECT_EQ(static_cast<NTSTATUS>(r.status), STATUS_NOT_IMPLEMENTED);
    // One byte short of the 20-byte status block is refused, and nothing is returned.
    r = Call(IOCTL_ZEB_MONITOR_STATUS, {}, 19);
    EXPECT_EQ(static_cast<NTSTATUS>(r.status), STATUS_INVALID_BUFFER_SIZE);
    EXPECT_EQ(r.information, 0u);
}

TEST_F(DevioTransportTest, RemovalWaitsUntilTheApplicationClosesItsHandle) {
    // Remove runs on its own thread because it blocks while the client's handle is open; after 100
    // ms it must still be pending.
    auto removal = std::async(std::launch::async, [this] { return stack->Remove().Status; });
    EXPECT_EQ(removal.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    // The application sees the removal and closes its handle.
    const auto r = Call(IOCTL_ZEB_MONITOR_STATUS, {}, 20);
    // Status requests still work during the removal and report it through the remove-device flag.
    EXPECT_NE(At<std::uint16_t>(r.output, 2) & MONITOR_FLAG_BIT_REMOVE_DEVICE, 0);
    client.reset();
    EXPECT_EQ(removal.get(), STATUS_SUCCESS);
    int error = 0;
    // After the removal completes, the control device is gone, so a new connection fails.
    EXPECT_EQ(devio::Client::Connect(host.DeviceDirectory() / "VAVARUZOD0", error), nullptr);
}

}  // namespace
}  // namespace tenrec::driver
