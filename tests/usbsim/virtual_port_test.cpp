// The bus side on its own: URBs sent straight to a port's PDO, as a function driver
// would with nothing in between, and what the port answers when the URB is wrong or
// the device is gone.

#include "usbsim/virtual_port.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "usbsim/bus_driver.h"
#include "usbsim/class_drivers/enumeration.h"
#include "usbsim/descriptor_builder.h"
#include "usbsim/models/hid_mouse.h"
#include "usbsim/models/vendor_device.h"
#include "usbsim/urb_build.h"

namespace tenrec::usbsim {
namespace {

using namespace tenrec::kernel;

struct Sent {
    NTSTATUS status = STATUS_PENDING;
    USBD_STATUS usbd = 0;
};

// Sends a URB to `device` and waits for it.
NTSTATUS Send(PDEVICE_OBJECT device, URB& urb) {
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK result{};
    // The request carries no buffers; the URB travels in Argument1 of the next stack location, as
    // function drivers pass it.
    PIRP irp = IoBuildDeviceIoControlRequest(IOCTL_INTERNAL_USB_SUBMIT_URB, device, nullptr, 0, nullptr, 0,
                                             TRUE, &done, &result);
    EXPECT_NE(irp, nullptr);
    IoGetNextIrpStackLocation(irp)->Parameters.Others.Argument1 = &urb;
    // The wait is needed only when the port pends the IRP; a synchronous completion has already
    // filled `result`.
    if (IoCallDriver(device, irp) == STATUS_PENDING)
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    return result.Status;
}

// A NUL-separated list as written, without the literal's own terminating NUL.
template <std::size_t N>
std::u16string List(const char16_t (&text)[N]) {
    // With an explicit length, embedded NULs are kept; for example, u"A\0\0" has N = 4 and gives
    // the three characters A, NUL, NUL.
    return std::u16string(text, N - 1);
}

PlugOptions Kind(const char* kind) {
    PlugOptions options;
    options.kind = kind;
    return options;
}

class PortTest : public ::testing::Test {
protected:
    void Plug(std::shared_ptr<UsbDevice> device) {
        // Each Plug builds a new port numbered 1 with default timing and replaces any port plugged
        // before it.
        m_port = std::make_unique<VirtualPort>(BusDriver(), std::move(device), 1, PortTiming{});
        ASSERT_TRUE(m_port->Valid());
    }
    PDEVICE_OBJECT Pdo() const { return m_port->Pdo(); }
    // The configuration selected as a function driver does it, pipes recorded.
    USBD_PIPE_HANDLE Configure(std::uint8_t endpoint) {
        // A 255-byte buffer is offered; after the request it is shrunk to the length the port
        // reports, so FindInterface sees only real descriptor bytes.
        std::vector<std::uint8_t> configuration(255);
        UrbBuffer get;
        BuildDescriptorRequest(get.Urb(), URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE,
                               USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 0, configuration);
        EXPECT_EQ(Send(Pdo(), get.Urb()), STATUS_SUCCESS);
        configuration.resize(get.Urb().UrbControlDescriptorRequest.TransferBufferLength);
        InterfaceFacts facts;
        EXPECT_TRUE(FindInterface(configuration, 0, 0, facts));
        // The URB size is the select-configuration header up to Interface, plus the interface
        // header up to Pipes, plus one pipe entry per endpoint of interface 0, alternate setting
        // 0.
        const std::size_t length = offsetof(_URB_SELECT_CONFIGURATION, Interface) +
                                   offsetof(USBD_INTERFACE_INFORMATION, Pipes) +
                                   facts.endpoints.size() * sizeof(USBD_PIPE_INFORMATION);
        UrbBuffer select(length);
        auto& urb = select.Urb().UrbSelectConfiguration;
        urb.Hdr.Length = static_cast<USHORT>(length);
        urb.Hdr.Function = URB_FUNCTION_SELECT_CONFIGURATION;
        urb.ConfigurationDescriptor = reinterpret_cast<USB_CONFIGURATION_DESCRIPTOR*>(configuration.data());
        // Interface.Length counts only the part from Interface onward, that is, the total length
        // minus the leading header.
        urb.Interface.Length = static_cast<USHORT>(length - offsetof(_URB_SELECT_CONFIGURATION, Interface));
        EXPECT_EQ(Send(Pdo(), select.Urb()), STATUS_SUCCESS);
        // The port fills in NumberOfPipes and each pipe's handle; the handle whose address matches
        // `endpoint` is returned, or nullptr if there is none.
        EXPECT_EQ(urb.Interface.NumberOfPipes, facts.endpoints.size());
        const USBD_PIPE_INFORMATION* pipes = urb.Interface.Pipes;
        for (ULONG i = 0; i < urb.Interface.NumberOfPipes; ++i) {
            if (pipes[i].EndpointAddress == endpoint) return pipes[i].PipeHandle;
        }
        return nullptr;
    }
    std::unique_ptr<VirtualPort> m_port;
};

TEST_F(PortTest, RefusesMalformedUrbsWithTheStatusesOfAWindowsStack) {
    Plug(std::make_shared<VendorDevice>(Kind("vendor")));
    const USBD_PIPE_HANDLE bulkIn = Configure(0x81);
    ASSERT_NE(bulkIn, nullptr);
    std::vector<std::uint8_t> buffer(64);

    struct Case {
        const char* name;
        std::function<void(URB&)> build;
        USBD_STATUS usbd;
        NTSTATUS status;
    };
    // Each case builds a fresh URB and must produce both the listed NTSTATUS from the IRP and the
    // listed USBD status in the URB header.
    const Case cases[] = {
        {"reserved function",
         [](URB& u) {
             std::memset(&u, 0, sizeof(URB));
             u.UrbHeader.Length = sizeof(_URB_HEADER);
             u.UrbHeader.Function = URB_FUNCTION_RESERVED0;
         },
         USBD_STATUS_INVALID_URB_FUNCTION, STATUS_INVALID_PARAMETER},
        {"URB shorter than its function",
         [&](URB& u) {
             BuildBulkOrInterrupt(u, bulkIn, buffer, true);
             // A well-formed bulk URB whose header length is cut down to the bare header must be
             // refused as too short.
             u.UrbHeader.Length = sizeof(_URB_HEADER);
         },
         USBD_STATUS_INVALID_PARAMETER, STATUS_INVALID_PARAMETER},
        {"unknown pipe handle", [&](URB& u) { BuildBulkOrInterrupt(u, &buffer, buffer, true); },
         USBD_STATUS_INVALID_PIPE_HANDLE, STATUS_INVALID_PARAMETER},
        {"short IN transfer without USBD_SHORT_TRANSFER_OK",
         [&](URB& u) { BuildBulkOrInterrupt(u, bulkIn, buffer, true, false); },
         USBD_STATUS_ERROR_SHORT_TRANSFER, STATUS_UNSUCCESSFUL},
        {"stalled vendor request",
         [](URB& u) { BuildVendorOrClass(u, URB_FUNCTION_VENDOR_DEVICE, false, 0, kVendorStall, 0, 0, {}); },
         USBD_STATUS_STALL_PID, STATUS_UNSUCCESSFUL},
        {"frame length control",
         [](URB& u) {
             std::memset(&u, 0, sizeof(URB));
             u.UrbHeader.Length = sizeof(_URB_FRAME_LENGTH_CONTROL);
             u.UrbHeader.Function = URB_FUNCTION_TAKE_FRAME_LENGTH_CONTROL;
         },
         USBD_STATUS_NOT_SUPPORTED, STATUS_NOT_SUPPORTED},
    };
    for (const Case& c : cases) {
        UrbBuffer urb;
        c.build(urb.Urb());
        EXPECT_EQ(Send(Pdo(), urb.Urb()), c.status) << c.name;
        EXPECT_EQ(urb.Urb().UrbHeader.Status, c.usbd) << c.name;
    }
}

TEST_F(PortTest, PendingReadsEndWithTheirPipeOrTheirDevice) {
    auto mouse = std::make_shared<HidMouse>(Kind("hid"));
    Plug(mouse);
    const USBD_PIPE_HANDLE interruptIn = Configure(kHidInterruptIn);
    ASSERT_NE(interruptIn, nullptr);

    // A read waits until the mouse has a report.
    struct Read {
        UrbBuffer urb;
        std::uint8_t report[4] = {};
        KEVENT done{};
        IO_STATUS_BLOCK result{};
        PIRP irp = nullptr;
    };
    // The read must pend at once, because the mouse has no report queued yet.
    const auto start = [&](Read& read) {
        BuildBulkOrInterrupt(read.urb.Urb(), interruptIn, read.report, true);
        KeInitializeEvent(&read.done, NotificationEvent, FALSE);
        PIRP irp = IoBuildDeviceIoControlRequest(IOCTL_INTERNAL_USB_SUBMIT_URB, Pdo(), nullptr, 0, nullptr, 0,
                                                 TRUE, &read.done, &read.result);
        IoGetNextIrpStackLocation(irp)->Parameters.Others.Argument1 = &read.urb.Urb();
        read.irp = irp;
        EXPECT_EQ(IoCallDriver(Pdo(), irp), STATUS_PENDING);
    };
    const auto wait = [](Read& read) {
        KeWaitForSingleObject(&read.done, Executive, KernelMode, FALSE, nullptr);
        return read.urb.Urb().UrbHeader.Status;
    };

    Read first;
    start(first);
    // The value passed second to Report is expected back in byte 1 of the completed report.
    mouse->Report(1, 5, -5, 0);
    EXPECT_EQ(wait(first), USBD_STATUS_SUCCESS);
    EXPECT_EQ(first.report[1], 5);

    // Cancelled by its sender, maybe before the port parked it, and surely after.
    for (const bool parked : {false, true}) {
        Read cancelled;
        start(cancelled);
        if (parked) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (m_port->ParkedCount() == 0 && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::yield();
            }
            EXPECT_EQ(m_port->ParkedCount(), 1u);
        }
        IoCancelIrp(cancelled.irp);
        // A cancel sets both the URB's USBD status and the IRP's NTSTATUS to their cancelled
        // values.
        EXPECT_EQ(wait(cancelled), USBD_STATUS_CANCELED);
        EXPECT_EQ(cancelled.result.Status, STATUS_CANCELLED);
    }

    Read aborted;
    start(aborted);
    UrbBuffer abort;
    // Aborting the pipe must complete the read still pending on it as cancelled, while the abort
    // request itself succeeds.
    BuildPipeRequest(abort.Urb(), URB_FUNCTION_ABORT_PIPE, interruptIn);
    EXPECT_EQ(Send(Pdo(), abort.Urb()), STATUS_SUCCESS);
    EXPECT_EQ(wait(aborted), USBD_STATUS_CANCELED);
    EXPECT_EQ(aborted.result.Status, STATUS_CANCELLED);

    Read orphaned;
    start(orphaned);
    // Disconnecting fails the pending read as cancelled, and any URB sent afterward is refused as
    // device gone, without pending.
    m_port->Disconnect();
    EXPECT_EQ(wait(orphaned), USBD_STATUS_CANCELED);
    Read late;
    BuildBulkOrInterrupt(late.urb.Urb(), interruptIn, late.report, true);
    EXPECT_EQ(Send(Pdo(), late.urb.Urb()), STATUS_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(late.urb.Urb().UrbHeader.Status, USBD_STATUS_DEVICE_GONE);
}

TEST_F(PortTest, AnswersThePlugAndPlayIdentifiersOfAUsbDevice) {
    Plug(std::make_shared<VendorDevice>(Kind("vendor")));
    // The vendor model reports VID 1209, PID A0D0, revision 0102 and class FF; the hardware and
    // compatible ID lists run from most to least specific and end with a double NUL.
    EXPECT_EQ(m_port->DeviceId(), u"USB\\VID_1209&PID_A0D0");
    EXPECT_EQ(m_port->HardwareIds(), List(u"USB\\VID_1209&PID_A0D0&REV_0102\0USB\\VID_1209&PID_A0D0\0\0"));
    EXPECT_EQ(m_port->CompatibleIds(),
              List(u"USB\\Class_FF&SubClass_00&Prot_00\0USB\\Class_FF&SubClass_00\0USB\\Class_FF\0\0"));
    // Both the instance ID and the location text include the port number 1 given in Plug,
    // formatted as four digits.
    EXPECT_EQ(m_port->InstanceId(), u"VT0001");
    EXPECT_EQ(m_port->LocationText(), u"Port_#0001.Hub_#0001");
}

}  // namespace
}  // namespace tenrec::usbsim
