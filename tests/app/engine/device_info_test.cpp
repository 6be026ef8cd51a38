// The device-information read and the scans against scripted control devices.
#include "app/engine/device_info.h"

#include <gtest/gtest.h>

#include "app/engine/win32_error_box.h"
#include "fake_control_device.h"
#include "platform/win32/error_codes.h"

namespace tenrec::engine {
namespace {

using test::FakeControlDevices;
using test::FakeDeviceAnswers;
using test::IdList;
using test::RecordingSink;

// Scripted answers for a mass-storage drive. The first compatible ID carries Class_08, SubClass_06
// and Prot_50, which the read turns into the identity triple 8, 6, 0x50; its two digits are taken
// as hex.
FakeDeviceAnswers FlashDrive() {
    FakeDeviceAnswers a;
    a.idVendor = 0x1209;
    a.idProduct = 0xA0D4;
    a.deviceId = u"USB\\VID_1209&PID_A0D4";
    a.instanceId = u"4C530001230101112233";
    a.hardwareIds = IdList({u"USB\\VID_1209&PID_A0D4&REV_0100", u"USB\\VID_1209&PID_A0D4"});
    a.compatibleIds =
        IdList({u"USB\\Class_08&SubClass_06&Prot_50", u"USB\\Class_08&SubClass_06", u"USB\\Class_08"});
    a.description = u"USB Mass Storage Device";
    a.location = u"Port_#0001.Hub_#0001";
    a.descriptionProperty = u"USB Mass Storage Device";
    a.manufacturerProperty = u"Tenrec";
    return a;
}

// Each test gets a fresh device directory. FakeControlDevices points TENREC_DEVICE_DIR at it for
// the fixture's life. `info` is reused across reads within a test and is never reset between them.
class DeviceInfoTest : public testing::Test {
protected:
    FakeControlDevices devices;
    RecordingSink sink;
    TargetDeviceInfo info;
};

// Vendor and product come from the driver's identity answer, and the class triple from the first
// compatible ID. hardwareId is the first string of the hardware-ID list. Status size 20 and buffer
// 16 MiB are the fake's defaults. The status request is the last one sent.
TEST_F(DeviceInfoTest, ReadsIdentityIdsTextsAndProperties) {
    ASSERT_TRUE(devices.Add(0, FlashDrive()));
    protocol::MonitorStatus status{};
    win32::FileHandle device = ReadDeviceInformation(ControlDevicePath(0), &status, info, sink);
    ASSERT_TRUE(device.Valid());
    EXPECT_TRUE(sink.messages.empty());
    EXPECT_EQ(info.identity, (document::DeviceIdentity{0x1209, 0xA0D4, 8, 6, 0x50}));
    EXPECT_TRUE(info.identityFromDriver);
    EXPECT_EQ(info.texts.deviceId, u"USB\\VID_1209&PID_A0D4");
    EXPECT_EQ(info.texts.instanceId, u"4C530001230101112233");
    EXPECT_EQ(info.texts.compatibleId, u"USB\\Class_08&SubClass_06&Prot_50");
    EXPECT_EQ(info.hardwareId, u"USB\\VID_1209&PID_A0D4&REV_0100");
    EXPECT_EQ(info.texts.deviceText, u"USB Mass Storage Device");
    EXPECT_EQ(info.texts.locationInfo, u"Port_#0001.Hub_#0001");
    EXPECT_EQ(info.texts.deviceDesc, u"USB Mass Storage Device");
    EXPECT_EQ(info.texts.mfg, u"Tenrec");
    EXPECT_EQ(status.size, 20);
    EXPECT_EQ(status.dwMonitorBufSize, 16u << 20);
    EXPECT_EQ(devices.Codes(0).back(), protocol::IOCTL_ZEB_MONITOR_STATUS);
}

// The driver's IDs are replaced by the hardware ID's VID_1234/PID_5678 when either is 0xFFFF or
// both are 0. For example, {0x1209, 0xFFFF} takes both fields from the hardware ID, not only the
// product. A single 0, as in {0, 0xBBBB}, is kept.
TEST_F(DeviceInfoTest, IdsComeFromTheHardwareIdOnlyWhenTheDriverDoesNotKnowThem) {
    struct Case {
        std::uint16_t vid, pid;
        std::uint16_t expectedVid, expectedPid;
    };
    for (const Case c :
         {Case{0xFFFF, 0xFFFF, 0x1234, 0x5678}, Case{0x1209, 0xFFFF, 0x1234, 0x5678},
          Case{0, 0, 0x1234, 0x5678}, Case{0xAAAA, 0xBBBB, 0xAAAA, 0xBBBB}, Case{0, 0xBBBB, 0, 0xBBBB}}) {
        FakeDeviceAnswers a = FlashDrive();
        a.idVendor = c.vid;
        a.idProduct = c.pid;
        a.hardwareIds = IdList({u"USB\\VID_1234&PID_5678&REV_0100"});
        // Number 1 is served again on each pass because it is removed at the end of the loop. A
        // stale server would make Add fail.
        ASSERT_TRUE(devices.Add(1, a));
        // The status pointer may be null when only the identity and texts are wanted.
        EXPECT_TRUE(ReadDeviceInformation(ControlDevicePath(1), nullptr, info, sink).Valid());
        EXPECT_EQ(info.identity.vendorId, c.expectedVid) << c.vid << "/" << c.pid;
        EXPECT_EQ(info.identity.productId, c.expectedPid) << c.vid << "/" << c.pid;
        devices.Remove(1);
    }
}

// 255 marks each class field the compatible ID gives no value for. The ID text itself is still
// kept.
TEST_F(DeviceInfoTest, IdentifiersWithoutClassKeep255) {
    FakeDeviceAnswers a = FlashDrive();
    a.compatibleIds = IdList({u"USB\\COMPOSITE"});
    ASSERT_TRUE(devices.Add(0, a));
    EXPECT_TRUE(ReadDeviceInformation(ControlDevicePath(0), nullptr, info, sink).Valid());
    EXPECT_EQ(info.identity.interfaceClass, 255);
    EXPECT_EQ(info.identity.interfaceSubClass, 255);
    EXPECT_EQ(info.identity.interfaceProtocol, 255);
    EXPECT_EQ(info.texts.compatibleId, u"USB\\COMPOSITE");
}

// A failed identity request ends the read after its one box. No other request is sent, as the
// recorded code list shows. The handle still comes back valid, so the caller keeps it. Status
// starts at 99 so that the zero shows the read clears it.
TEST_F(DeviceInfoTest, FailedIdentityRequestShowsItsBoxAndEndsTheRead) {
    FakeDeviceAnswers a = FlashDrive();
    a.failing = {protocol::IOCTL_ZEB_GET_USB_DEVICE_INFO};
    ASSERT_TRUE(devices.Add(0, a));
    protocol::MonitorStatus status{};
    status.size = 99;
    win32::FileHandle device = ReadDeviceInformation(ControlDevicePath(0), &status, info, sink);
    EXPECT_TRUE(device.Valid());
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0], Win32ErrorBox(kUsbDeviceInfoFailedPrefix, win32::ERROR_GEN_FAILURE));
    EXPECT_EQ(sink.messages[0].title, "ErrorInfomation");
    EXPECT_EQ(devices.Codes(0), std::vector<std::uint32_t>{protocol::IOCTL_ZEB_GET_USB_DEVICE_INFO});
    EXPECT_TRUE(info.texts.deviceId.empty());
    EXPECT_EQ(status.size, 0);  // no status was read
}

// Unreadable IDs become two spaces and unreadable device texts one space; neither raises a box.
// Each failed property read leaves an empty text and raises its own box. The monitor status
// failure adds a third box, in this order. With no compatible ID, the class fields stay 255.
TEST_F(DeviceInfoTest, UnreadableItemsGetTheirPlaceholdersAndTheReadGoesOn) {
    FakeDeviceAnswers a = FlashDrive();
    a.failing = {protocol::IOCTL_ZEB_GET_DEVICE_ID, protocol::IOCTL_ZEB_GET_DEVICE_TEXT,
                 protocol::IOCTL_ZEB_GET_DEVICE_PROPERTY, protocol::IOCTL_ZEB_MONITOR_STATUS};
    ASSERT_TRUE(devices.Add(0, a));
    protocol::MonitorStatus status{};
    EXPECT_TRUE(ReadDeviceInformation(ControlDevicePath(0), &status, info, sink).Valid());
    EXPECT_EQ(info.texts.deviceId, u"  ");
    EXPECT_EQ(info.texts.instanceId, u"  ");
    EXPECT_EQ(info.texts.compatibleId, u"  ");
    EXPECT_EQ(info.hardwareId, u"  ");
    EXPECT_EQ(info.texts.deviceText, u" ");
    EXPECT_EQ(info.texts.locationInfo, u" ");
    EXPECT_EQ(info.texts.deviceDesc, u"");
    EXPECT_EQ(info.texts.mfg, u"");
    EXPECT_EQ(info.identity, (document::DeviceIdentity{0x1209, 0xA0D4, 255, 255, 255}));
    const std::vector<document::UserMessage> expected{
        Win32ErrorBox(kDeviceDescriptionFailedPrefix, win32::ERROR_GEN_FAILURE),
        Win32ErrorBox(kManufacturerFailedPrefix, win32::ERROR_GEN_FAILURE),
        Win32ErrorBox(kMonitorStatusFailedPrefix, win32::ERROR_GEN_FAILURE)};
    EXPECT_EQ(sink.messages, expected);
    EXPECT_EQ(status.size, 0);
}

// With default answers every string comes back with a 0-byte count. The IDs and texts take their
// placeholders, while an empty property is accepted without a box. The vendor and product stay
// 0xFFFF because no hardware ID can replace them, so identityFromDriver is false.
TEST_F(DeviceInfoTest, EmptyAnswersAreUnreadableExceptForTheProperties) {
    FakeDeviceAnswers a;  // the driver answers every string with 0 bytes
    ASSERT_TRUE(devices.Add(0, a));
    EXPECT_TRUE(ReadDeviceInformation(ControlDevicePath(0), nullptr, info, sink).Valid());
    EXPECT_TRUE(sink.messages.empty());
    EXPECT_EQ(info.texts.deviceId, u"  ");
    EXPECT_EQ(info.texts.compatibleId, u"  ");
    EXPECT_EQ(info.texts.deviceText, u" ");
    EXPECT_EQ(info.texts.deviceDesc, u"");
    EXPECT_EQ(info.identity, (document::DeviceIdentity{0xFFFF, 0xFFFF, 255, 255, 255}));
    EXPECT_FALSE(info.identityFromDriver);
}

// The fake writes ID strings from offset 12, so a 512-byte block leaves 500 bytes. That is 250 of
// the 400 characters.
TEST_F(DeviceInfoTest, LongIdentifiersAreBoundedByTheBlock) {
    FakeDeviceAnswers a = FlashDrive();
    a.deviceId = std::u16string(400, u'X');  // 800 bytes: more than the 512-byte block holds
    // 300 characters are 600 bytes, so the list loses its terminating NULs and the second ID never
    // arrives.
    a.hardwareIds = IdList({std::u16string(300, u'Y'), u"USB\\VID_1234&PID_5678"});
    ASSERT_TRUE(devices.Add(0, a));
    EXPECT_TRUE(ReadDeviceInformation(ControlDevicePath(0), nullptr, info, sink).Valid());
    EXPECT_EQ(info.texts.deviceId, std::u16string(250, u'X'));
    EXPECT_EQ(info.hardwareId, u"  ");  // its one string was cut off, and a cut string is not trusted
}

// Nothing is served at number 5. The open fails with ERROR_FILE_NOT_FOUND left as the last error,
// and a missing device shows no box.
TEST_F(DeviceInfoTest, DeviceThatDoesNotOpenGivesAnInvalidHandleAndNoBox) {
    win32::FileHandle device = ReadDeviceInformation(ControlDevicePath(5), nullptr, info, sink);
    EXPECT_FALSE(device.Valid());
    EXPECT_EQ(win32::GetLastError(), win32::ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(sink.messages.empty());
}

// The scan returns the numbers that open, ascending, skipping gaps. Number 29 shows it looks at
// least that far.
TEST_F(DeviceInfoTest, ScanListsTheNumbersThatOpen) {
    for (int n : {0, 1, 3, 29}) ASSERT_TRUE(devices.Add(n, FlashDrive()));
    EXPECT_EQ(ScanControlDevices(), (std::vector<int>{0, 1, 3, 29}));
    EXPECT_EQ(ControlDevicePath(12), "\\\\.\\VAVARUZOD12");
}

// A drive whose status reports `flags`, a status block of `size` bytes and a 32 MiB buffer.
// SelectLoggingDevice reports that buffer as bufferMb 32.
FakeDeviceAnswers WithStatus(std::uint16_t flags, std::uint16_t size = 20) {
    FakeDeviceAnswers a = FlashDrive();
    a.monitorFlag = flags;
    a.statusSize = size;
    a.bufferSize = 32u << 20;
    return a;
}

// Number 0 is running but lacks the boot-log bit. Number 1 has the bit but a 12-byte status, short
// of 20. Number 4's status fails. Only 2 and 7 count, with the remove-device bit not excluding 2.
TEST_F(DeviceInfoTest, LoggingScansCountWholeBlocksWithTheBootLogBit) {
    using protocol::MONITOR_FLAG_BIT_BOOT_LOG;
    ASSERT_TRUE(devices.Add(0, WithStatus(protocol::MONITOR_FLAG_BIT_RUNNING)));
    ASSERT_TRUE(devices.Add(1, WithStatus(MONITOR_FLAG_BIT_BOOT_LOG, 12)));  // short block
    ASSERT_TRUE(
        devices.Add(2, WithStatus(MONITOR_FLAG_BIT_BOOT_LOG | protocol::MONITOR_FLAG_BIT_REMOVE_DEVICE)));
    FakeDeviceAnswers failing = WithStatus(MONITOR_FLAG_BIT_BOOT_LOG);
    failing.failing = {protocol::IOCTL_ZEB_MONITOR_STATUS};
    ASSERT_TRUE(devices.Add(4, failing));
    ASSERT_TRUE(devices.Add(7, WithStatus(MONITOR_FLAG_BIT_BOOT_LOG)));

    EXPECT_EQ(ScanLoggingDevices(), (std::vector<int>{2, 7}));
    // The failed status of device 4 is reported only through this call's sink; ScanLoggingDevices
    // takes none.
    EXPECT_TRUE(AnyDeviceLoggingFromConnection(sink));
    ASSERT_EQ(sink.messages.size(), 1u);  // device 4's status request
    EXPECT_EQ(sink.messages[0], Win32ErrorBox(kMonitorStatusFailedPrefix, win32::ERROR_GEN_FAILURE));

    devices.Remove(2);
    devices.Remove(7);
    sink.messages.clear();
    // After 2 and 7 go, only devices that fail the checks above remain, so both calls find
    // nothing.
    EXPECT_FALSE(AnyDeviceLoggingFromConnection(sink));
    EXPECT_TRUE(ScanLoggingDevices().empty());
}

// A selection also fills `info` with the device's texts. The remove-device bit switches the info
// line to its own text. A device without the boot-log bit, or one that does not open, gives no
// logging, an empty line and no box.
TEST_F(DeviceInfoTest, SelectingALoggingDeviceGivesItsInfoLineAndBufferSize) {
    using protocol::MONITOR_FLAG_BIT_BOOT_LOG;
    ASSERT_TRUE(devices.Add(0, WithStatus(MONITOR_FLAG_BIT_BOOT_LOG)));
    ASSERT_TRUE(
        devices.Add(1, WithStatus(MONITOR_FLAG_BIT_BOOT_LOG | protocol::MONITOR_FLAG_BIT_REMOVE_DEVICE)));
    ASSERT_TRUE(devices.Add(2, WithStatus(0)));

    LoggingDeviceSelection selection = SelectLoggingDevice(ControlDevicePath(0), info, sink);
    EXPECT_TRUE(selection.logging);
    EXPECT_EQ(selection.bufferMb, 32u);
    EXPECT_EQ(selection.infoLine, kBootLogRunningText);
    EXPECT_EQ(info.texts.deviceDesc, u"USB Mass Storage Device");

    selection = SelectLoggingDevice(ControlDevicePath(1), info, sink);
    EXPECT_EQ(selection.infoLine, kBootLogMaybeRemovedText);

    selection = SelectLoggingDevice(ControlDevicePath(2), info, sink);
    EXPECT_FALSE(selection.logging);
    EXPECT_TRUE(selection.infoLine.empty());

    selection = SelectLoggingDevice(ControlDevicePath(9), info, sink);  // gone
    EXPECT_FALSE(selection.logging);
    EXPECT_TRUE(sink.messages.empty());
}

}  // namespace
}  // namespace tenrec::engine
