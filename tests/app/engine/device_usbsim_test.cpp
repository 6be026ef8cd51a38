// The device scan and device-information read against usbsim run as a real process.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "app/engine/device_info.h"
#include "fake_control_device.h"
#include "platform/registry/registry.h"
#include "platform/win32/error_codes.h"
#include "protocol/control_codes.h"
#include "protocol/registry_values.h"
#include "usbsim_process.h"

namespace tenrec::engine {
namespace {

using namespace std::chrono_literals;
using usbsim::test::UsbsimProcess;
using usbsim::test::WaitFor;

// Points the application side at usbsim's device directory for the test's life.
class UsbsimDevicesTest : public testing::Test {
protected:
    // Keeps any directory already set so TearDown can put it back.
    void SetUp() override {
        if (const char* old = std::getenv("TENREC_DEVICE_DIR")) m_oldDir = old;
    }
    // Restores the variable, or removes it when it was unset before, so later tests see the
    // directory they expect.
    void TearDown() override {
        if (m_oldDir) {
            ::setenv("TENREC_DEVICE_DIR", m_oldDir->c_str(), 1);
        } else {
            ::unsetenv("TENREC_DEVICE_DIR");
        }
    }
    // The variable is changed only after usbsim starts, so a failed start leaves it as it was.
    bool Start(const std::vector<std::string>& args) {
        if (!usbsim.Start(args)) return false;
        ::setenv("TENREC_DEVICE_DIR", usbsim.DeviceDirectory().c_str(), 1);
        return true;
    }
    // `id` is usbsim's own device ID and `number` the control device number; they differ, as in ID
    // "3" for number 2. The call succeeds only when usbsim exits with 0 and the control path is
    // gone within 10 seconds.
    bool Unplug(const std::string& id, int number) {
        int code = 0;
        usbsim.Ctl({"unplug", id}, code);
        return code == 0 &&
               WaitFor([&] { return !std::filesystem::exists(usbsim.ControlPath(number)); }, 10s);
    }

    UsbsimProcess usbsim;
    test::RecordingSink sink;
    TargetDeviceInfo info;

private:
    // Empty when TENREC_DEVICE_DIR was unset at SetUp.
    std::optional<std::string> m_oldDir;
};

// Four plugged devices get numbers 0 to 3. Unplugging number 2 leaves the others on their numbers,
// so the scan shows a gap.
TEST_F(UsbsimDevicesTest, ScanListsTheDevicesLeftAfterAnUnplug) {
    ASSERT_TRUE(Start({"--plug", "msc:workload=off", "--plug", "hid:workload=off", "--plug",
                       "vendor:workload=off", "--plug", "iso:workload=off"}));
    EXPECT_EQ(ScanControlDevices(), (std::vector<int>{0, 1, 2, 3}));
    ASSERT_TRUE(Unplug("3", 2));
    EXPECT_EQ(ScanControlDevices(), (std::vector<int>{0, 1, 3}));
}

// The drive should match what the scripted fake in the other test answers. The location is checked
// only by its "Port_#" prefix, and the buffer size only for being non-zero.
TEST_F(UsbsimDevicesTest, IdentityOfAFlashDriveAndAMouse) {
    ASSERT_TRUE(Start({"--plug", "msc:workload=off", "--plug", "hid:workload=off"}));

    protocol::MonitorStatus status{};
    win32::FileHandle drive = ReadDeviceInformation(ControlDevicePath(0), &status, info, sink);
    ASSERT_TRUE(drive.Valid());
    EXPECT_TRUE(sink.messages.empty());
    EXPECT_EQ(info.identity, (document::DeviceIdentity{0x1209, 0xA0D4, 0x08, 0x06, 0x50}));
    EXPECT_TRUE(info.identityFromDriver);
    EXPECT_EQ(info.texts.deviceId, u"USB\\VID_1209&PID_A0D4");
    EXPECT_EQ(info.texts.instanceId, u"4C530001230101112233");
    EXPECT_EQ(info.texts.compatibleId, u"USB\\Class_08&SubClass_06&Prot_50");
    EXPECT_EQ(info.hardwareId, u"USB\\VID_1209&PID_A0D4&REV_0100");
    EXPECT_EQ(info.texts.deviceText, u"USB Mass Storage Device");
    EXPECT_EQ(info.texts.locationInfo.substr(0, 6), u"Port_#");
    EXPECT_EQ(info.texts.deviceDesc, u"USB Mass Storage Device");
    EXPECT_EQ(info.texts.mfg, u"Tenrec");
    EXPECT_EQ(status.size, 20);
    EXPECT_GT(status.dwMonitorBufSize, 0u);
    // The drive's handle is closed before the second read.
    win32::CloseHandle(drive);

    win32::FileHandle mouse = ReadDeviceInformation(ControlDevicePath(1), nullptr, info, sink);
    ASSERT_TRUE(mouse.Valid());
    EXPECT_TRUE(sink.messages.empty());
    // The mouse's class triple 3, 1, 2 comes from its compatible ID.
    EXPECT_EQ(info.identity, (document::DeviceIdentity{0x1209, 0xA0D1, 0x03, 0x01, 0x02}));
    EXPECT_EQ(info.texts.deviceDesc, u"USB Input Device");
    EXPECT_EQ(info.texts.compatibleId, u"USB\\Class_03&SubClass_01&Prot_02");
}

// Unplug waits until control device 0 has vanished, so the read's open fails with
// ERROR_FILE_NOT_FOUND and shows no box.
TEST_F(UsbsimDevicesTest, DeviceRemovedBeforeTheReadDoesNotOpen) {
    ASSERT_TRUE(Start({"--plug", "msc:workload=off", "--plug", "hid:workload=off"}));
    EXPECT_EQ(ScanControlDevices(), (std::vector<int>{0, 1}));
    ASSERT_TRUE(Unplug("1", 0));
    win32::FileHandle device = ReadDeviceInformation(ControlDevicePath(0), nullptr, info, sink);
    EXPECT_FALSE(device.Valid());
    EXPECT_EQ(win32::GetLastError(), win32::ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(sink.messages.empty());
}

// The service settings are written before usbsim starts. DriverStartRun 1 is expected to make both
// devices log from connection, and DefaultMonitorSize 4 MiB to appear as bufferMb 4.
TEST_F(UsbsimDevicesTest, DevicesLoggingFromConnectionAreFoundUntilTheirLoggingEnds) {
    registry::Registry settings(usbsim.RegistryDirectory());
    const std::string key =
        std::string(protocol::kServicesKey) + "\\" + std::string(protocol::kDriverServiceName);
    ASSERT_EQ(settings.Set(registry::Hive::LocalMachine, key, "DriverStartRun", registry::Value::Dword(1)),
              registry::Status::Success);
    ASSERT_EQ(settings.Set(registry::Hive::LocalMachine, key, "DefaultMonitorSize",
                           registry::Value::Dword(4 * 1048576)),
              registry::Status::Success);
    ASSERT_TRUE(Start({"--plug", "msc:workload=off", "--plug", "hid:workload=off"}));

    EXPECT_EQ(ScanLoggingDevices(), (std::vector<int>{0, 1}));
    EXPECT_TRUE(AnyDeviceLoggingFromConnection(sink));

    // The stop request ends the drive's logging.
    usbsim::test::ControlHandle drive(usbsim.ControlPath(0));
    ASSERT_TRUE(drive.Open());
    // The stop request is sent with a zeroed 44-byte input and a 44-byte output, and a status of 0
    // is taken as success.
    EXPECT_EQ(drive.Call(protocol::IOCTL_ZEB_STOP_MONITOR, std::vector<std::uint8_t>(44, 0), 44).status, 0u);
    drive.Close();
    // With its logging stopped, the drive drops out and only the mouse remains.
    EXPECT_EQ(ScanLoggingDevices(), (std::vector<int>{1}));

    const LoggingDeviceSelection mouse = SelectLoggingDevice(ControlDevicePath(1), info, sink);
    EXPECT_TRUE(mouse.logging);
    EXPECT_EQ(mouse.bufferMb, 4u);
    EXPECT_EQ(mouse.infoLine, kBootLogRunningText);
    EXPECT_EQ(info.texts.deviceDesc, u"USB Input Device");
    // The stopped drive is no longer selected as logging, and none of these calls raised a box.
    EXPECT_FALSE(SelectLoggingDevice(ControlDevicePath(0), info, sink).logging);
    EXPECT_TRUE(sink.messages.empty());
}

}  // namespace
}  // namespace tenrec::engine
