// Logging from device connection: the capture the driver starts at attachment from the
// registry, and the capture data file it writes when a trigger or the removal ends it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <vector>

#include "driver_host.h"
#include "platform/kernel/work_item.h"
#include "protocol/control_blocks.h"
#include "protocol/control_codes.h"
#include "protocol/registry_values.h"
#include "record_stream.h"
#include "urb_builder.h"

namespace tenrec::driver {
namespace {

using namespace tenrec::kernel;
using namespace tenrec::protocol;
namespace fs = std::filesystem;

// Reads the whole file as bytes; a path that cannot be opened yields an empty vector rather than
// an error, so callers check the size before indexing.
std::vector<std::uint8_t> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Copies sizeof(T) bytes from an arbitrary, possibly unaligned offset in host byte order. There is
// no bounds check: the caller must ensure offset + sizeof(T) does not exceed the vector size.
template <typename T>
T At(const std::vector<std::uint8_t>& b, std::size_t offset) {
    T v{};
    std::memcpy(&v, b.data() + offset, sizeof v);
    return v;
}

// Copies the raw object bytes of the block, giving the registry value exactly sizeof(TriggerBlock)
// long; the rejection cases below start from this length.
std::vector<std::uint8_t> TriggerBytes(const TriggerBlock& t) {
    std::vector<std::uint8_t> bytes(sizeof t);
    std::memcpy(bytes.data(), &t, sizeof t);
    return bytes;
}

// Builds a trigger that fires on a select configuration request. Position 0 makes the trigger
// record the last one kept, which the first test checks as the final record.
TriggerBlock SelectConfigurationTrigger() {
    TriggerBlock t = DefaultTriggerBlock();
    t.TrgControl = TRG_CONTROL_ON;
    t.TrgPosition = 0;
    t.TrgFunctionOn = 1;
    t.TrgFunction = URB_FUNCTION_SELECT_CONFIGURATION;
    return t;
}

// A missing directory gives an empty list, so "no file written" and "folder never created" both
// read as empty. Entries come in directory_iterator order, which is unspecified, so tests only
// check counts or a single entry.
std::vector<fs::path> FilesIn(const fs::path& dir) {
    std::vector<fs::path> files;
    if (!fs::exists(dir)) return files;
    for (const auto& e : fs::directory_iterator(dir)) files.push_back(e.path());
    return files;
}

class ConnectionLogTest : public ::testing::Test {
protected:
    // Enumeration as a function driver does it: the device descriptor, then a configuration.
    void Enumerate(test::FilterStack& stack) {
        // An 18-byte device descriptor read that fills m_descriptor. The file name and header
        // checks below expect the vendor and product ids carried in m_descriptor.
        const std::uint8_t setup[8] = {0x80, 6, 0, 1, 0, 0, 18, 0};
        auto get = test::ControlUrb(setup, USBD_TRANSFER_DIRECTION_IN, m_descriptor.data(), 18);
        // Every URB goes through the filter stack, so the logging that started at load records
        // these requests and completions.
        EXPECT_EQ(stack.Submit(get.Get()), STATUS_SUCCESS);
        const auto configuration = test::ConfigurationDescriptor(1, 1);
        test::InterfaceSetup iface;
        iface.interfaceClass = 8;
        iface.subClass = 6;
        iface.protocol = 0x50;
        iface.pipes = {{0x10, 0x01, 2}, {0x20, 0x82, 2}};
        auto select = test::SelectConfigurationUrb(configuration.data(), {iface});
        EXPECT_EQ(stack.Submit(select.Get()), STATUS_SUCCESS);
        auto selectInterface = test::SelectInterfaceUrb(iface);
        EXPECT_EQ(stack.Submit(selectInterface.Get()), STATUS_SUCCESS);
    }
    static std::uint16_t Flags(test::FilterStack& stack) {
        // Asks for a 20-byte status reply and reads the flag word at offset 2; a 19-byte output is
        // refused, as the transport test shows.
        return At<std::uint16_t>(stack.Control(IOCTL_ZEB_MONITOR_STATUS, {}, 20).output, 2);
    }
    // The host maps drive C onto a directory, so a LogPath of C:\logs lands here.
    fs::path Logs() const { return host.DriveC() / "logs"; }

    test::DriverHost host;
    test::FakeUsbDevice device;
    std::vector<std::uint8_t> m_descriptor{18,   1,    0,    2, 0, 0, 0, 64, 0x34,
                                           0x12, 0x78, 0x56, 0, 1, 1, 2, 3,  1};
};

// Compared with 0x03, which logs linearly under an undated name, DriverStartRun 0x0F also turns on
// ring mode and a dated file name, and with the trigger set, the file is written as soon as the
// trigger fires.
TEST_F(ConnectionLogTest, TriggerAtPositionZeroWritesADatedFileRightAfterEnumeration) {
    host.SetDword("DriverStartRun", 0x0F);
    host.SetDword("DefaultMonitorSize", 3 * 1048576);
    host.SetDword("LogMaxXferSize", 4096);
    host.SetString("LogPath", u"C:\\logs\\");
    host.SetBinary("TriggerSetting", TriggerBytes(SelectConfigurationTrigger()));
    fs::create_directories(Logs());
    host.Load();
    test::FilterStack stack(host, device);
    EXPECT_NE(Flags(stack) & MONITOR_FLAG_BIT_BOOT_LOG, 0);
    EXPECT_NE(Flags(stack) & MONITOR_FLAG_BIT_RING_MODE, 0);
    // Completions arrive at dispatch level, as from a DPC; the file is written by a work item.
    device.SetUrbScript([](URB&) { return test::UrbCompletion::AtDispatch; });
    Enumerate(stack);
    // Without this wait, FilesIn could run before the work item has written the file and find the
    // directory empty.
    WaitForWorkItems();

    const auto files = FilesIn(Logs());
    ASSERT_EQ(files.size(), 1u);
    const std::string name = files[0].filename().string();
    EXPECT_TRUE(
        std::regex_match(name, std::regex(R"(TENREC\(PID_5678\)\(VID_1234\)_\d{8}_\d{4},\d{2}_\d{3}\.ZBu)")))
        << name;
    const auto bytes = ReadFile(files[0]);
    // The first 4096 bytes are the header; anything beyond that is record data.
    ASSERT_GT(bytes.size(), 4096u);
    EXPECT_EQ(std::memcmp(bytes.data(), "TENREC  ZEB!.zb", 16), 0);
    // The header field at 0x1C holds the record byte count, which is the file size less the
    // 4096-byte header.
    EXPECT_EQ(At<std::uint32_t>(bytes, 0x1C), bytes.size() - 4096);
    EXPECT_EQ(At<std::uint16_t>(bytes, 0x3C), 0x1234);
    EXPECT_EQ(At<std::uint16_t>(bytes, 0x3E), 0x5678);
    EXPECT_EQ(bytes[0x580], 3);
    EXPECT_EQ(At<std::uint16_t>(bytes, 0x584), 3);
    EXPECT_EQ(At<std::uint32_t>(bytes, 0x588), 4096u);
    EXPECT_EQ(At<char16_t>(bytes, 0x648), u'F') << "the device description";
    EXPECT_EQ(At<char16_t>(bytes, 0xA48), u'P') << "the location";
    // The capture time stored in the header; a year at or above 2024 only shows that a real clock
    // value was written.
    EXPECT_GE(At<SystemTime>(bytes, 0x44).wYear, 2024);

    std::string error;
    const auto records = test::ParseRecords(std::span(bytes).subspan(4096), &error);
    EXPECT_EQ(error, "");
    // The select interface request and the completion of the select configuration are absent
    // because the trigger at position 0 ends the capture on the trigger record.
    ASSERT_EQ(records.size(), 3u) << "descriptor request and completion, then the trigger";
    EXPECT_EQ(records.back().UrbFunction(), URB_FUNCTION_SELECT_CONFIGURATION);
    EXPECT_TRUE(records.back().Has(RECORD_TRIGGER));
    // Sequence numbers start at 1 for the first record of a connection-started capture.
    EXPECT_EQ(records.front().header.SequenceNo, 1u);
    EXPECT_EQ(Flags(stack) & MONITOR_FLAG_BIT_BOOT_LOG, 0) << "the logging ended with its file";
}

// Forty 64 KiB transfers are 2.5 MiB of data, more than the 2 MiB buffer. Linear mode therefore
// stops when full instead of wrapping, and the file appears only when the stack is destroyed.
TEST_F(ConnectionLogTest, LinearLoggingStopsWhenFullAndWritesItsFileAtRemoval) {
    host.SetDword("DriverStartRun", 0x03);
    host.SetDword("DefaultMonitorSize", 2 * 1048576);
    fs::create_directories(host.DriveC());
    // With no LogPath set, the file is written in the root of drive C.
    host.Load();
    {
        test::FilterStack stack(host, device);
        Enumerate(stack);
        std::vector<std::uint8_t> data(65536, 0x33);
        for (int i = 0; i < 40; ++i) {
            auto urb = test::BulkUrb(0x10, 0, data.data(), 65536);
            stack.Submit(urb.Get());
        }
        const std::uint16_t flags = Flags(stack);
        EXPECT_EQ(flags & MONITOR_FLAG_BIT_RUNNING, 0);
        EXPECT_NE(flags & MONITOR_FLAG_BIT_MONITOR_STOP, 0);
        EXPECT_NE(flags & MONITOR_FLAG_BIT_BOOT_LOG, 0) << "a full buffer leaves the logging active";
        WaitForWorkItems();
        // No trigger is set, so nothing is written while the device stays attached.
        EXPECT_TRUE(FilesIn(host.DriveC()).empty());
    }
    // Leaving the scope destroys the stack, which acts as the removal that writes the file.
    const auto file = host.DriveC() / "TENREC(PID_5678)(VID_1234).ZBu";
    ASSERT_TRUE(fs::exists(file));
    // The whole buffer is saved, not only the bytes used: 4096 header bytes plus 2 * 1048576 =
    // 2101248 bytes.
    EXPECT_EQ(fs::file_size(file), 4096u + 2 * 1048576);
}

// The LogPath here lacks the trailing backslash used in the first test, and the file still lands
// inside the folder.
TEST_F(ConnectionLogTest, UndatedNameIsOverwrittenByTheNextRun) {
    host.SetDword("DriverStartRun", 0x03);
    host.SetString("LogPath", u"C:\\logs");
    fs::create_directories(Logs());
    host.Load();
    // Each iteration attaches and removes the device once; both runs produce the same undated
    // name, so the second file replaces the first.
    for (int run = 0; run < 2; ++run) {
        test::FilterStack stack(host, device);
        Enumerate(stack);
    }
    const auto files = FilesIn(Logs());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename(), "TENREC(PID_5678)(VID_1234).ZBu");
}

// The folder is neither created nor written to; the capture stays in the driver and the boot-log
// flag stays set.
TEST_F(ConnectionLogTest, UnwritableLogPathLosesNothing) {
    host.SetDword("DriverStartRun", 0x07);
    host.SetString("LogPath", u"C:\\missing\\folder");
    host.SetBinary("TriggerSetting", TriggerBytes(SelectConfigurationTrigger()));
    host.Load();
    test::FilterStack stack(host, device);
    Enumerate(stack);
    WaitForWorkItems();
    EXPECT_FALSE(fs::exists(host.DriveC() / "missing"));
    EXPECT_NE(Flags(stack) & MONITOR_FLAG_BIT_BOOT_LOG, 0)
        << "still reported, so the application can fetch it";

    // The application ends the logging and reads the capture out itself.
    std::vector<std::uint8_t> stop(44, 0);
    // Stopping through the control code clears the boot-log flag, as writing a file would.
    EXPECT_EQ(stack.Control(IOCTL_ZEB_STOP_MONITOR, stop, 44).status, STATUS_SUCCESS);
    EXPECT_EQ(Flags(stack) & MONITOR_FLAG_BIT_BOOT_LOG, 0);
    const std::uint32_t stored =
        At<std::uint32_t>(stack.Control(IOCTL_ZEB_GET_MONITOR_LENGTH, {}, 4).output, 0);
    std::vector<std::uint8_t> count(4);
    std::memcpy(count.data(), &stored, 4);
    // The input is a 4-byte count equal to the stored length, and the output is sized to match, so
    // the whole capture comes back in one read.
    const auto reply = stack.Control(IOCTL_ZEB_READ_MONITOR_DATA, count, stored);
    ASSERT_EQ(reply.status, STATUS_SUCCESS);
    const auto records = test::ParseRecords(reply.output);
    // The same three records the file would have held: the descriptor request, its completion, and
    // the trigger.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_TRUE(records.back().Has(RECORD_TRIGGER));
}

// While connection logging runs, an application start is refused as busy, and the reply's flag
// word at offset 2 still reports the boot-log bit.
TEST_F(ConnectionLogTest, StartRequestIsRefusedWhileLogging) {
    host.SetDword("DriverStartRun", 0x01);
    host.Load();
    test::FilterStack stack(host, device);
    std::vector<std::uint8_t> start(44, 0);
    start[2] = START_OPTION_START;
    const auto reply = stack.Control(IOCTL_ZEB_START_MONITOR, start, 44);
    EXPECT_EQ(reply.status, STATUS_DEVICE_BUSY);
    EXPECT_EQ(At<std::uint16_t>(reply.output, 2) & MONITOR_FLAG_BIT_BOOT_LOG, MONITOR_FLAG_BIT_BOOT_LOG);
}

// With DriverStartRun 0x01 the trigger still fires and sets the triggered flag, but nothing is
// written to disk, even at removal, and the logging stays active.
TEST_F(ConnectionLogTest, TriggerStopWithoutFileBitKeepsLogging) {
    host.SetDword("DriverStartRun", 0x01);
    host.SetBinary("TriggerSetting", TriggerBytes(SelectConfigurationTrigger()));
    host.Load();
    {
        test::FilterStack stack(host, device);
        Enumerate(stack);
        WaitForWorkItems();
        EXPECT_NE(Flags(stack) & MONITOR_FLAG_BIT_BOOT_LOG, 0);
        EXPECT_NE(Flags(stack) & MONITOR_FLAG_BIT_TRIGGERED, 0);
    }
    EXPECT_TRUE(FilesIn(host.DriveC()).empty());
}

// One registry value for TriggerSetting, named for the test output, with whether the driver should
// accept it.
struct TriggerSettingCase {
    std::string name;
    std::vector<std::uint8_t> value;
    bool used;
};

class TriggerSettingTest : public ::testing::TestWithParam<TriggerSettingCase> {};

// Only the trigger state after load is checked; DriverStartRun 0x01 is set so the setting is read
// at all.
TEST_P(TriggerSettingTest, OnlyAWellFormedBlockIsUsed) {
    const auto& c = GetParam();
    test::DriverHost host;
    host.SetDword("DriverStartRun", 0x01);
    host.SetBinary("TriggerSetting", c.value);
    host.Load();
    test::FakeUsbDevice device;
    test::FilterStack stack(host, device);
    EXPECT_EQ(stack.Monitor().TriggerOn(), c.used);
}

// Each variant departs from the good block in one way: one byte short, one byte long, byte 0 or
// byte 71 set to 0xA5, or a four-byte value.
std::vector<TriggerSettingCase> TriggerSettings() {
    const auto good = TriggerBytes(SelectConfigurationTrigger());
    auto shortValue = good;
    shortValue.pop_back();
    auto longValue = good;
    longValue.push_back(0);
    auto firstFill = good;
    firstFill[0] = 0xA5;
    auto lastFill = good;
    lastFill[71] = 0xA5;
    return {{"Good", good, true},
            {"Short", shortValue, false},
            {"Long", longValue, false},
            {"FirstByteIsTheFill", firstFill, false},
            {"LastByteIsTheFill", lastFill, false},
            {"FourBytes", {1, 1, 0, 0}, false}};
}

// The lambda uses each case's name as the parameter suffix, so the names must be unique and
// consist only of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Values, TriggerSettingTest, ::testing::ValuesIn(TriggerSettings()),
                         [](const auto& p) { return p.param.name; });

// With DriverStartRun 0, the trigger setting is ignored, no capture runs, and ring mode stays off.
TEST(ConnectionLogSettingTest, TriggerSettingIsReadOnlyWhenLogging) {
    test::DriverHost host;
    host.SetDword("DriverStartRun", 0x00);
    host.SetBinary("TriggerSetting", TriggerBytes(SelectConfigurationTrigger()));
    host.Load();
    test::FakeUsbDevice device;
    test::FilterStack stack(host, device);
    EXPECT_FALSE(stack.Monitor().TriggerOn());
    EXPECT_FALSE(stack.Monitor().running.load());
    EXPECT_FALSE(stack.Monitor().buffer.Ring()) << "ring mode needs bit 0 as well";
}

}  // namespace
}  // namespace tenrec::driver
