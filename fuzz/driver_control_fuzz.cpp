// Fuzzes the capture filter's control requests as a program that opens a control device sends
// them: the driver loaded into the kernel stand-in, attached to a device's stack, and sent a
// script of control requests (every code the driver knows and any other, with untrusted input
// blocks and output lengths) mixed with URBs through the stack, handles opened and closed,
// and the device removed at the end. The I/O manager's buffered copy rule is checked on every
// answer; pool leaks are checked per script.
//
// The pool refuses blocks above kPoolBlockLimit here, far below libFuzzer's own memory limit,
// so an oversized capture buffer takes the driver's failed-allocation path, and devices start
// with the smallest default buffer, so that a script costs milliseconds.
//
// Input: steps, each a kind byte and its operands (see RunStep).

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "driver_host.h"
#include "fake_usb_bus.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "platform/kernel/ntstatus.h"
#include "platform/kernel/pool.h"
#include "platform/kernel/work_item.h"
#include "protocol/control_codes.h"
#include "protocol/registry_values.h"
#include "urb_builder.h"

namespace {

using namespace tenrec;
using fuzz::Check;

constexpr std::uint32_t kCodes[] = {
    protocol::IOCTL_ZEB_GET_DRIVER_VERSION,  protocol::IOCTL_ZEB_MONITOR_STATUS,
    protocol::IOCTL_ZEB_START_MONITOR,       protocol::IOCTL_ZEB_STOP_MONITOR,
    protocol::IOCTL_ZEB_SET_MONITOR_BUF,     protocol::IOCTL_ZEB_SET_MAX_XFER_SIZE,
    protocol::IOCTL_ZEB_GET_BUFFER_INFO,     protocol::IOCTL_ZEB_SET_APP_MONITOR,
    protocol::IOCTL_ZEB_SET_APP_TRIGGER,     protocol::IOCTL_ZEB_GET_MONITOR_LENGTH,
    protocol::IOCTL_ZEB_READ_MONITOR_DATA,   protocol::IOCTL_ZEB_DRIVER_READPOINT_HOSEI,
    protocol::IOCTL_ZEB_GET_DEVICE_ID,       protocol::IOCTL_ZEB_GET_DEVICE_TEXT,
    protocol::IOCTL_ZEB_GET_USB_DEVICE_INFO, protocol::IOCTL_ZEB_GET_DEVICE_PROPERTY,
};
constexpr std::size_t kCodeCount = sizeof kCodes / sizeof kCodes[0];

constexpr std::size_t kMaxSteps = 64;
constexpr std::size_t kPoolBlockLimit = 4u << 20;
// The output a request asks for: any size up to 1 MiB (a read-out chunk of the application).
constexpr std::uint32_t kMaxOutput = 1u << 20;
constexpr std::uint16_t kMaxUrbData = 4096;

driver::test::DriverHost& Host() {
    static driver::test::DriverHost* host = [] {
        auto* made = new driver::test::DriverHost;
        // The smallest buffer a device starts with: each script adds and removes a device.
        made->SetDword(protocol::kValueDefaultMonitorSize, protocol::kMinDefaultMonitorSize);
        made->Load();
        Check(made->Driver() != nullptr, "the driver loads");
        kernel::PoolFailAllocationsAbove(kPoolBlockLimit);
        {
            // The fake bus makes its driver object with the first device: before the pool is counted.
            driver::test::FakeUsbDevice device;
            driver::test::FilterStack stack(*made, device);
        }
        return made;
    }();
    return *host;
}

void CheckAnswer(const driver::test::ControlReply& reply, std::uint32_t outputLength) {
    // The I/O manager copies Information bytes of a buffered answer back to the caller.
    if (!kernel::NT_ERROR(reply.status)) {
        Check(reply.information <= outputLength,
              "a driver never reports more output than the caller's buffer");
    }
}

void Control(driver::test::FilterStack& stack, fuzz::FuzzInput& input, std::uint32_t code) {
    const std::uint16_t inputLength = input.U16();
    std::uint32_t outputLength = input.U32() % (kMaxOutput + 1);
    if ((outputLength & 0x10000) == 0) outputLength &= 0xFF;  // mostly block-sized outputs
    const auto block = input.Bytes(inputLength);
    std::vector<std::uint8_t> in(block.begin(), block.end());
    in.resize(inputLength, 0);  // a short script still sends the length it names
    CheckAnswer(stack.Control(code, in, outputLength), outputLength);
}

void Submit(driver::test::FilterStack& stack, fuzz::FuzzInput& input) {
    const std::uint8_t endpoint = input.U8();
    const auto length = static_cast<std::uint16_t>(input.U16() % (kMaxUrbData + 1u));
    std::vector<std::uint8_t> data(length, 0x5A);
    auto urb =
        driver::test::BulkUrb(0x1000u + endpoint, (endpoint & 0x80) != 0 ? 1u : 0u, data.data(), length);
    (void)stack.Submit(urb.Get());
}

void RunStep(driver::test::FilterStack& stack, fuzz::FuzzInput& input, int& openHandles) {
    const std::uint8_t kind = input.U8();
    switch (kind % 5) {
        case 0:
        case 1:
            Control(stack, input, kCodes[input.U8() % kCodeCount]);
            return;
        case 2:
            Control(stack, input, input.U32());
            return;
        case 3:
            Submit(stack, input);
            return;
        case 4:
            // Only a handle that was opened can be closed, as with real file objects.
            if ((kind & 0x80) == 0) {
                if (kernel::NT_SUCCESS(stack.OpenHandle())) ++openHandles;
            } else if (openHandles > 0) {
                (void)stack.CloseHandle();
                --openHandles;
            }
            return;
    }
}

// Pool blocks outstanding over all tags.
std::int64_t PoolBlocks() {
    std::int64_t blocks = 0;
    for (const kernel::PoolTagUsage& usage : kernel::PoolUsageAll()) blocks += usage.blocks;
    return blocks;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    driver::test::DriverHost& host = Host();
    const std::int64_t blocksBefore = PoolBlocks();
    {
        driver::test::FakeUsbDevice device;
        driver::test::FilterStack stack(host, device);
        Check(kernel::NT_SUCCESS(stack.AddStatus()), "the filter attaches");
        fuzz::FuzzInput input({data, size});
        int openHandles = 0;
        for (std::size_t step = 0; step < kMaxSteps && !input.Empty(); ++step)
            RunStep(stack, input, openHandles);
        // The program holding handles ends before the device goes: removal waits for their close.
        for (; openHandles > 0; --openHandles) (void)stack.CloseHandle();
    }
    kernel::WaitForWorkItems();
    Check(PoolBlocks() == blocksBefore, "a removed device leaves no pool block behind");
    Check(!::testing::UnitTest::GetInstance()->ad_hoc_test_result().Failed(),
          "the driver host saw no failure");
    return 0;
}
