/*
 * Checks the texts for the version and notice window. BuildTitleTexts formats the program and
 * driver lines from a version string, a 64-bit flag and a DriverFileVersion. LoadTitleTexts reads
 * the driver file whose path SetDriverFile put in the config, and takes the program's version from
 * the running module. LoggingReminder asks the control devices for their monitor flags and returns
 * an informational message, not one sent to the sink, when some device logs from its connection.
 */
#include "app/frame/title_texts.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/frame/startup_config.h"
#include "platform/win32/version_info.h"
#include "tests/app/engine/fake_control_device.h"
#include "tests/platform/win32/scratch_dir.h"

namespace tenrec::frame {
namespace {

// One set of inputs for BuildTitleTexts and the two lines it must give.
struct TextCase {
    const char* name;
    bool is64Bit;
    DriverFileVersion driver;
    const char* programLine;
    const char* driverLine;
};

class TitleVersionLines : public testing::TestWithParam<TextCase> {};

TEST_P(TitleVersionLines, ShowBothVersions) {
    const TextCase& c = GetParam();
    const TitleTexts texts = BuildTitleTexts("1.2.3", c.is64Bit, c.driver);
    EXPECT_EQ(texts.programVersion, c.programLine);
    EXPECT_EQ(texts.driverVersion, c.driverLine);
    // Whatever the inputs, the notice is kNoticeText and kDisclaimerText joined by CRLF.
    EXPECT_EQ(texts.notice, std::string(kNoticeText) + "\r\n" + std::string(kDisclaimerText));
}

// A missing file gives the not-found line, a file without a version gives "unknown", and the
// 64-bit flag appends two spaces and "64bit Version.".
INSTANTIATE_TEST_SUITE_P(Cases, TitleVersionLines,
                         testing::Values(TextCase{"Driver64",
                                                  true,
                                                  {true, "0.5.1.1"},
                                                  "Software Version : 1.2.3  64bit Version.",
                                                  "Driver Version : 0.5.1.1"},
                                         TextCase{"Driver32",
                                                  false,
                                                  {true, "0.5.1.1"},
                                                  "Software Version : 1.2.3",
                                                  "Driver Version : 0.5.1.1"},
                                         TextCase{"NoDriverFile",
                                                  true,
                                                  {false, std::nullopt},
                                                  "Software Version : 1.2.3  64bit Version.",
                                                  "---*** Driver file not found ! ***---"},
                                         TextCase{"DriverWithoutVersion",
                                                  true,
                                                  {true, std::nullopt},
                                                  "Software Version : 1.2.3  64bit Version.",
                                                  "Driver Version : unknown"}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

class DriverFileTest : public win32::testing::ScratchDir {
protected:
    // With AMD64 and the scratch "system" folder, SetDriverFile puts driverFilePath under m_dir;
    // no file exists there until a test writes one.
    StartupConfig ConfigWithSystemDir() {
        StartupConfig config;
        SetDriverFile(config, win32::PROCESSOR_ARCHITECTURE_AMD64, m_dir / "system");
        return config;
    }
};

TEST_F(DriverFileTest, VersionIsReadFromTheInstalledFile) {
    const StartupConfig config = ConfigWithSystemDir();
    EXPECT_EQ(LoadTitleTexts(config).driverVersion, "---*** Driver file not found ! ***---");

    std::filesystem::create_directories(config.driverFilePath.parent_path());
    {
        std::ofstream out(config.driverFilePath, std::ios::binary);
        // Pieced together, so that this program does not itself carry the marker.
        out << std::string(4096, '\0') << "TenrecVersionInfo:"
            << "ProductVersion="
            << "0.5.1.1" << '\0';
    }
    const TitleTexts texts = LoadTitleTexts(config);
    EXPECT_EQ(texts.driverVersion, "Driver Version : 0.5.1.1");
    EXPECT_EQ(texts.programVersion,
              "Software Version : " + win32::GetModuleProductVersion() + "  64bit Version.");

    // The file is overwritten without the marker: it still exists but has no version, so the line
    // reads "unknown".
    std::ofstream(config.driverFilePath, std::ios::trunc) << "no version";
    EXPECT_EQ(ReadDriverFileVersion(config.driverFilePath).fileExists, true);
    EXPECT_EQ(LoadTitleTexts(config).driverVersion, "Driver Version : unknown");
}

#ifdef TENREC_BUILT_DRIVER_FILE
// The driver the build makes carries the version the window shows.
TEST(BuiltDriverFile, CarriesItsProductVersion) {
    // Built only when the build defines the path of the driver it produced.
    const DriverFileVersion version = ReadDriverFileVersion(TENREC_BUILT_DRIVER_FILE);
    EXPECT_TRUE(version.fileExists);
    ASSERT_TRUE(version.productVersion.has_value());
    EXPECT_EQ(BuildTitleTexts("1", true, version).driverVersion,
              "Driver Version : " + *version.productVersion);
}
#endif

class ReminderTest : public testing::Test {
protected:
    // Answers for one fake device that differ from the defaults only in the monitor flag.
    static engine::test::FakeDeviceAnswers WithFlag(std::uint16_t flag) {
        engine::test::FakeDeviceAnswers answers;
        answers.monitorFlag = flag;
        return answers;
    }
    engine::test::FakeControlDevices devices;
    engine::test::RecordingSink sink;
};

// Device 0 only runs, while device 5 logs from its connection, so one matching device among
// several is enough for the reminder.
TEST_F(ReminderTest, ShownWhenADeviceLogsFromItsConnection) {
    ASSERT_TRUE(devices.Add(0, WithFlag(protocol::MONITOR_FLAG_BIT_RUNNING)));
    ASSERT_TRUE(devices.Add(5, WithFlag(protocol::MONITOR_FLAG_BIT_BOOT_LOG)));
    const auto reminder = LoggingReminder(sink);
    ASSERT_TRUE(reminder.has_value());
    EXPECT_EQ(reminder->text,
              "デバイス接続時ロギングモードで動作中のデバイスがあります。\r\n "
              "メニューから[デバイス接続時ロギングモードの終了] を選んで、デバイス接続時の "
              "URBログを取得してください。");
    EXPECT_EQ(reminder->icon, document::MessageIcon::Information);
    EXPECT_TRUE(sink.messages.empty());
}

TEST_F(ReminderTest, NotShownWithoutSuchDevice) {
    EXPECT_FALSE(LoggingReminder(sink).has_value());  // no device at all
    ASSERT_TRUE(devices.Add(0, WithFlag(protocol::MONITOR_FLAG_BIT_RUNNING)));
    engine::test::FakeDeviceAnswers shortBlock = WithFlag(protocol::MONITOR_FLAG_BIT_BOOT_LOG);
    shortBlock.statusSize = 12;  // a block that is not whole says nothing
    ASSERT_TRUE(devices.Add(1, shortBlock));
    // Device 1 has the boot-log flag, but its status block of 12 bytes is short, so it is not
    // counted.
    EXPECT_FALSE(LoggingReminder(sink).has_value());
    EXPECT_TRUE(sink.messages.empty());
}

}  // namespace
}  // namespace tenrec::frame
