// A named control device reached through devio: a connection is a handle
// (create), each request a device control built for its transfer method, and
// hanging up sends cleanup and close. Symbolic links appear beside the socket.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/devio/devio.h"
#include "tests/platform/kernel/kernel_test_support.h"

namespace tenrec::kernel {
namespace {

using testing::Complete;

// A buffered and an out-direct control code, as a driver's interface would define them.
constexpr ULONG kBufferedCode = CTL_CODE(FILE_DEVICE_UNKNOWN, 0x26, METHOD_BUFFERED, FILE_ANY_ACCESS);
// Both codes use the same device type and access. Only the method bits differ, and DeviceControl
// reads them with METHOD_FROM_CTL_CODE to choose how to treat the buffers.
constexpr ULONG kOutDirectCode = CTL_CODE(FILE_DEVICE_UNKNOWN, 0x37, METHOD_OUT_DIRECT, FILE_ANY_ACCESS);

// Each test gets a fresh device directory, a loaded driver and a device whose dispatch logs the
// major function and file object of every request. Tests read that log after the handle closes.
class ControlDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Devices with DOS names get their sockets under this directory. TearDown clears the
        // setting again.
        SetDeviceDirectory(m_directory.Path() / "devices");
        m_driver = testing::LoadTestDriver(u"Control");
        ASSERT_NE(m_driver, nullptr);
        // A notification event stays signalled once set, so WaitForClose and KeReadStateEvent both
        // notice a close that happened before they looked.
        KeInitializeEvent(&m_closed, NotificationEvent, FALSE);
        // The lambda captures this, so the device must be gone before the fixture is; TearDown
        // deletes it before anything else.
        m_device.dispatch = [this](PDEVICE_OBJECT device, PIRP irp) { return Dispatch(device, irp); };
    }

    void TearDown() override {
        if (m_device.self != nullptr) {
            IoDeleteDevice(m_device.self);
        }
        // The driver unloads only after its device is deleted. Zero blocks under the File, Irp and
        // Mdl tags then show that every file object, IRP and MDL the round trips allocated was
        // freed.
        EXPECT_EQ(UnloadDriver(m_driver), STATUS_SUCCESS);
        EXPECT_EQ(PoolUsage(PoolTag("File")).blocks, 0);
        EXPECT_EQ(PoolUsage(PoolTag("Irp ")).blocks, 0);
        EXPECT_EQ(PoolUsage(PoolTag("Mdl ")).blocks, 0);
        SetDeviceDirectory({});
    }

    NTSTATUS Dispatch(PDEVICE_OBJECT, PIRP irp) {
        PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
        {
            // The mutex guards both vectors because the test body reads them under the same lock.
            std::lock_guard lock(m_mutex);
            m_majors.push_back(stack->MajorFunction);
            m_fileObjects.push_back(stack->FileObject);
        }
        switch (stack->MajorFunction) {
            case IRP_MJ_DEVICE_CONTROL:
                return DeviceControl(irp, *stack);
            // The close is completed first and m_closed set afterwards, so a waiter wakes only
            // once the IRP is done.
            case IRP_MJ_CLOSE: {
                const NTSTATUS status = Complete(irp, STATUS_SUCCESS);
                (void)KeSetEvent(&m_closed, IO_NO_INCREMENT, FALSE);
                return status;
            }
            // Create, cleanup and any other major function succeed with no data.
            default:
                return Complete(irp, STATUS_SUCCESS);
        }
    }

    // Buffered: answers the input reversed, claiming `m_claimedInformation` bytes.
    // Out-direct: the input is a byte count; fills that many bytes of the mapped output.
    NTSTATUS DeviceControl(PIRP irp, const IO_STACK_LOCATION& stack) {
        const ULONG code = stack.Parameters.DeviceIoControl.IoControlCode;
        const ULONG inputLength = stack.Parameters.DeviceIoControl.InputBufferLength;
        auto* system = static_cast<UCHAR*>(irp->AssociatedIrp.SystemBuffer);
        if (METHOD_FROM_CTL_CODE(code) == METHOD_BUFFERED) {
            // With buffered transfer, input and output share SystemBuffer. The input is copied
            // first; without the copy, the later iterations would read bytes the loop had already
            // reversed.
            std::vector<UCHAR> input(system, system + inputLength);
            // The loop stops at the shorter of the input and output lengths. Input {1,2,3,4} with
            // output length 2 writes 4,3.
            for (ULONG i = 0; i < inputLength && i < stack.Parameters.DeviceIoControl.OutputBufferLength;
                 ++i) {
                system[i] = input[inputLength - 1 - i];
            }
            // Information is m_claimedInformation however many bytes were written, which lets a
            // test claim more than the output holds.
            return Complete(irp, STATUS_SUCCESS, m_claimedInformation);
        }
        ULONG count = 0;
        // The first four input bytes hold the count; {5,0,0,0} reads as 5 on a little-endian host.
        std::memcpy(&count, system, sizeof count);
        // A missing MDL and a mapping that fails both leave output null.
        auto* output =
            irp->MdlAddress == nullptr
                ? nullptr
                : static_cast<UCHAR*>(MmGetSystemAddressForMdlSafe(irp->MdlAddress, NormalPagePriority));
        if (output == nullptr || count > stack.Parameters.DeviceIoControl.OutputBufferLength) {
            // The marker 1234 lets a test see that Information comes back even with an error
            // status.
            return Complete(irp, STATUS_INVALID_BUFFER_SIZE, 1234);
        }
        for (ULONG i = 0; i < count; ++i) {
            // The bytes are filled as 0,1,2,…, so a count of 5 answers {0,1,2,3,4}.
            output[i] = static_cast<UCHAR>(i);
        }
        return Complete(irp, STATUS_SUCCESS, count);
    }

    std::filesystem::path SocketPath(const char* name) const { return m_directory.Path() / "devices" / name; }

    // On failure it returns null, leaving an errno value in error and the device's open status in
    // openStatus.
    std::unique_ptr<devio::Client> Connect(const char* name, int& error, std::uint32_t& openStatus) {
        return devio::Client::Connect(SocketPath(name), error, openStatus);
    }

    void WaitForClose() {
        LARGE_INTEGER timeout{};
        // A negative timeout is relative and counted in 100 ns units.
        timeout.QuadPart = -50'000'000;  // 5 s
        ASSERT_EQ(KeWaitForSingleObject(&m_closed, Executive, KernelMode, FALSE, &timeout), STATUS_SUCCESS);
    }

    testing::TempDirectory m_directory;
    PDRIVER_OBJECT m_driver = nullptr;
    testing::TestDevice m_device;
    KEVENT m_closed;
    std::mutex m_mutex;
    std::vector<UCHAR> m_majors;
    std::vector<PFILE_OBJECT> m_fileObjects;
    // The default of 4 equals the input length of the first request, so that reply's Information
    // is 4.
    ULONG_PTR m_claimedInformation = 4;
};

TEST_F(ControlDeviceTest, AConnectionIsAHandleFromCreateToClose) {
    ASSERT_EQ(testing::CreateTestDevice(m_driver, m_device, u"\\DosDevices\\TESTCTL0"), STATUS_SUCCESS);
    EXPECT_TRUE(std::filesystem::is_socket(SocketPath("TESTCTL0")));
    int error = 0;
    // openStatus starts nonzero, so the check below proves that Connect wrote 0.
    std::uint32_t openStatus = 1;
    auto client = Connect("TESTCTL0", error, openStatus);
    ASSERT_NE(client, nullptr) << std::strerror(error);
    EXPECT_EQ(openStatus, 0u);

    // The fields are the control code, the input bytes and an output buffer length of 8.
    devio::Request request{kBufferedCode, {1, 2, 3, 4}, 8};
    devio::Reply reply;
    ASSERT_TRUE(client->Call(request, reply, error));
    EXPECT_EQ(reply.status, 0u);
    EXPECT_EQ(reply.information, 4u);
    EXPECT_EQ(reply.output, (std::vector<std::uint8_t>{4, 3, 2, 1}));

    // A driver that claims more than the caller's output gets only what fits across.
    m_claimedInformation = 100;
    // With an output length of 2 the driver writes two bytes but claims 100. The reply carries 100
    // as Information, yet only two bytes of output.
    ASSERT_TRUE(client->Call({kBufferedCode, {1, 2, 3, 4}, 2}, reply, error));
    EXPECT_EQ(reply.information, 100u);
    EXPECT_EQ(reply.output, (std::vector<std::uint8_t>{4, 3}));

    // Destroying the client hangs up, which sends cleanup and close. The test waits for the close
    // before reading the log.
    client.reset();
    WaitForClose();
    std::lock_guard lock(m_mutex);
    // The log holds one create, the two device controls, then cleanup and close, all with the same
    // file object.
    EXPECT_EQ(m_majors, (std::vector<UCHAR>{IRP_MJ_CREATE, IRP_MJ_DEVICE_CONTROL, IRP_MJ_DEVICE_CONTROL,
                                            IRP_MJ_CLEANUP, IRP_MJ_CLOSE}));
    ASSERT_NE(m_fileObjects.front(), nullptr);
    for (PFILE_OBJECT fileObject : m_fileObjects) {
        EXPECT_EQ(fileObject, m_fileObjects.front()) << "one file object per handle";
    }
}

TEST_F(ControlDeviceTest, OutDirectOutputIsAnMdlThatMayFailToMap) {
    ASSERT_EQ(testing::CreateTestDevice(m_driver, m_device, u"\\DosDevices\\TESTCTL0"), STATUS_SUCCESS);
    int error = 0;
    std::uint32_t openStatus = 1;
    auto client = Connect("TESTCTL0", error, openStatus);
    ASSERT_NE(client, nullptr);
    // The request asks for 5 bytes into a 16-byte output.
    const devio::Request read{kOutDirectCode, {5, 0, 0, 0}, 16};
    devio::Reply reply;
    ASSERT_TRUE(client->Call(read, reply, error));
    EXPECT_EQ(reply.status, 0u);
    EXPECT_EQ(reply.output, (std::vector<std::uint8_t>{0, 1, 2, 3, 4}));

    // Only the next mapping fails, so MmGetSystemAddressForMdlSafe returns null and the driver
    // takes its error path.
    MmFailNextMappings(1);
    ASSERT_TRUE(client->Call(read, reply, error));
    EXPECT_EQ(reply.status, static_cast<std::uint32_t>(STATUS_INVALID_BUFFER_SIZE));
    EXPECT_EQ(reply.information, 1234u) << "the byte count travels with an error";
    EXPECT_TRUE(reply.output.empty()) << "no output with an error status";
}

TEST_F(ControlDeviceTest, OpeningIsRefusedWhileTheDeviceInitialises) {
    ASSERT_EQ(testing::CreateTestDevice(m_driver, m_device, u"\\DosDevices\\TESTCTL0"), STATUS_SUCCESS);
    // Setting DO_DEVICE_INITIALIZING after creation makes the device refuse opens.
    m_device.self->Flags |= DO_DEVICE_INITIALIZING;
    int error = 0;
    // openStatus starts at 0, so the check below proves that Connect stored the failure status.
    std::uint32_t openStatus = 0;
    EXPECT_EQ(Connect("TESTCTL0", error, openStatus), nullptr);
    EXPECT_EQ(error, ECONNREFUSED);
    EXPECT_EQ(openStatus, static_cast<std::uint32_t>(STATUS_NO_SUCH_DEVICE));
    std::lock_guard lock(m_mutex);
    // The open is refused before any IRP reaches dispatch, so not even a create is logged.
    EXPECT_TRUE(m_majors.empty());
}

// A driver clears the flag with a plain `&=` on its own thread while clients already knock;
// the first open after the clearing succeeds (and a race here shows under ThreadSanitizer).
TEST_F(ControlDeviceTest, OpeningSucceedsOnceTheDriverClearsTheFlagOnItsThread) {
    ASSERT_EQ(testing::CreateTestDevice(m_driver, m_device, u"\\DosDevices\\TESTCTL0"), STATUS_SUCCESS);
    m_device.self->Flags |= DO_DEVICE_INITIALIZING;
    // The thread copies the device pointer and waits 20 ms, so the first attempts still find the
    // flag set.
    std::thread driver([device = m_device.self] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        device->Flags &= ~DO_DEVICE_INITIALIZING;
    });
    std::unique_ptr<devio::Client> client;
    std::uint32_t openStatus = 0;
    // Knocks until the driver has cleared the flag, however long its thread takes to run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Every failed attempt must report STATUS_NO_SUCH_DEVICE, with a 1 ms pause before the next
    // one.
    while (client == nullptr && std::chrono::steady_clock::now() < deadline) {
        int error = 0;
        client = Connect("TESTCTL0", error, openStatus);
        if (client == nullptr) {
            EXPECT_EQ(openStatus, static_cast<std::uint32_t>(STATUS_NO_SUCH_DEVICE));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // The thread is joined before the check, so it never outlives the device that TearDown
    // deletes.
    driver.join();
    EXPECT_NE(client, nullptr);
}

TEST_F(ControlDeviceTest, TakenNamesCollideSoTheDriverCanTryTheNextNumber) {
    ASSERT_EQ(testing::CreateTestDevice(m_driver, m_device, u"\\DosDevices\\TESTCTL0"), STATUS_SUCCESS);
    testing::TestDevice second;
    EXPECT_EQ(testing::CreateTestDevice(m_driver, second, u"\\??\\testctl0"), STATUS_OBJECT_NAME_COLLISION);
    // An ordinary file at a device's socket path also makes that name taken.
    std::ofstream(SocketPath("TESTCTL1")) << "left by someone else";
    EXPECT_EQ(testing::CreateTestDevice(m_driver, second, u"\\DosDevices\\TESTCTL1"),
              STATUS_OBJECT_NAME_COLLISION);
    ASSERT_EQ(testing::CreateTestDevice(m_driver, second, u"\\DosDevices\\TESTCTL2"), STATUS_SUCCESS);
    IoDeleteDevice(second.self);
    // Deleting a named device removes its socket.
    EXPECT_FALSE(std::filesystem::exists(SocketPath("TESTCTL2")));
}

TEST_F(ControlDeviceTest, SymbolicLinksAreSymlinksBesideTheSocket) {
    ASSERT_EQ(testing::CreateTestDevice(m_driver, m_device, u"\\DosDevices\\TESTCTL0"), STATUS_SUCCESS);
    UNICODE_STRING link{};
    UNICODE_STRING target{};
    RtlInitUnicodeString(&link, u"\\DosDevices\\TESTLINK0");
    RtlInitUnicodeString(&target, u"\\DosDevices\\TESTCTL0");
    ASSERT_EQ(IoCreateSymbolicLink(&link, &target), STATUS_SUCCESS);
    EXPECT_EQ(IoCreateSymbolicLink(&link, &target), STATUS_OBJECT_NAME_COLLISION);
    // The link is a symlink naming the target's socket by its bare name in the same directory.
    EXPECT_EQ(std::filesystem::read_symlink(SocketPath("TESTLINK0")), "TESTCTL0");
    int error = 0;
    std::uint32_t openStatus = 1;
    // The temporary client is destroyed at the end of this statement and hangs up, so the next
    // line waits for its close.
    EXPECT_NE(Connect("TESTLINK0", error, openStatus), nullptr) << "the link opens the device";
    WaitForClose();

    ASSERT_EQ(IoDeleteSymbolicLink(&link), STATUS_SUCCESS);
    // symlink_status looks at the link itself, not at what it points to.
    EXPECT_FALSE(std::filesystem::is_symlink(std::filesystem::symlink_status(SocketPath("TESTLINK0"))));
    EXPECT_EQ(IoDeleteSymbolicLink(&link), STATUS_OBJECT_NAME_NOT_FOUND);
    UNICODE_STRING nowhere{};
    RtlInitUnicodeString(&nowhere, u"\\DosDevices\\NOWHERE");
    // Once the link name is free again, creating the link still needs an existing target.
    EXPECT_EQ(IoCreateSymbolicLink(&link, &nowhere), STATUS_OBJECT_NAME_NOT_FOUND);
}

TEST_F(ControlDeviceTest, ALinkToAnInternalNameServesTheDeviceAtTheLink) {
    ASSERT_EQ(testing::CreateTestDevice(m_driver, m_device, u"\\Device\\Hidden"), STATUS_SUCCESS);
    EXPECT_FALSE(std::filesystem::exists(SocketPath("Hidden")));
    UNICODE_STRING link{};
    UNICODE_STRING target{};
    RtlInitUnicodeString(&link, u"\\DosDevices\\Visible");
    RtlInitUnicodeString(&target, u"\\Device\\Hidden");
    ASSERT_EQ(IoCreateSymbolicLink(&link, &target), STATUS_SUCCESS);
    int error = 0;
    std::uint32_t openStatus = 1;
    // The temporary client hangs up at the end of the statement, which WaitForClose then awaits.
    EXPECT_NE(Connect("Visible", error, openStatus), nullptr);
    WaitForClose();
    ASSERT_EQ(IoDeleteSymbolicLink(&link), STATUS_SUCCESS);
    EXPECT_FALSE(std::filesystem::exists(SocketPath("Visible")));
}

TEST_F(ControlDeviceTest, DeletingTheDeviceClosesOpenHandlesAndRemovesTheSocket) {
    ASSERT_EQ(testing::CreateTestDevice(m_driver, m_device, u"\\DosDevices\\TESTCTL0"), STATUS_SUCCESS);
    int error = 0;
    std::uint32_t openStatus = 1;
    auto client = Connect("TESTCTL0", error, openStatus);
    ASSERT_NE(client, nullptr);
    // The device-object block count is taken while a handle is still open.
    const std::int64_t devicesBefore = PoolUsage(PoolTag("Devo")).blocks;
    // IoDeleteDevice closes open handles before it returns. self is cleared so TearDown does not
    // delete the device again.
    IoDeleteDevice(m_device.self);
    m_device.self = nullptr;
    EXPECT_EQ(KeReadStateEvent(&m_closed), 1) << "the handle was closed before IoDeleteDevice returned";
    EXPECT_EQ(PoolUsage(PoolTag("Devo")).blocks, devicesBefore - 1) << "and its reference dropped";
    EXPECT_FALSE(std::filesystem::exists(SocketPath("TESTCTL0")));
    devio::Reply reply;
    // Once the device has closed the handle, calls on the client fail.
    EXPECT_FALSE(client->Call({kBufferedCode, {}, 4}, reply, error));
}

}  // namespace
}  // namespace tenrec::kernel
