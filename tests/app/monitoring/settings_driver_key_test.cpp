// The driver's service key through the registry stand-in: what the set-up reads (with the
// driver's own defaults and limits) and writes, and the set-up's checks before any write.
#include "app/monitoring/settings_driver_key.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/monitoring/settings_boot_log_setup.h"
#include "platform/win32/registry_api.h"
#include "protocol/registry_values.h"
#include "tests/app/monitoring/settings_fake_key.h"

namespace tenrec::monitoring {
namespace {

namespace fs = std::filesystem;
using test::FakeDriverKey;

// A registry of its own for each test, under TENREC_REGISTRY_DIR.
class RegistryRoot {
public:
    // mkdtemp replaces the trailing XXXXXX in pattern's buffer in place and creates the directory,
    // so each test gets a fresh, empty registry tree. Any earlier TENREC_REGISTRY_DIR is kept in
    // m_saved so it can be put back afterwards.
    RegistryRoot() {
        std::string pattern = (fs::temp_directory_path() / "tenrec-settings-XXXXXX").string();
        m_root = ::mkdtemp(pattern.data());
        if (const char* saved = std::getenv("TENREC_REGISTRY_DIR")) m_saved = saved;
        ::setenv("TENREC_REGISTRY_DIR", m_root.c_str(), 1);
    }
    // Puts the environment back as it was, unsetting the variable if it had no earlier value, then
    // deletes the whole temporary tree. The error_code overload keeps remove_all from throwing out
    // of the destructor.
    ~RegistryRoot() {
        if (m_saved) {
            ::setenv("TENREC_REGISTRY_DIR", m_saved->c_str(), 1);
        } else {
            ::unsetenv("TENREC_REGISTRY_DIR");
        }
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }
    // Copies are refused because two owners would each restore the variable and remove the same
    // directory.
    RegistryRoot(const RegistryRoot&) = delete;
    RegistryRoot& operator=(const RegistryRoot&) = delete;

private:
    fs::path m_root;
    std::optional<std::string> m_saved;
};

// A trigger with a few recognisable fields set. It serves as the program's trigger and as bytes to
// compare after a write; every other byte is zero from the value-initialisation.
protocol::TriggerBlock SampleTrigger() {
    protocol::TriggerBlock block{};
    block.TrgControl = 0x11;
    block.TrgPosition = 40;
    block.TrgEndpointOn = 1;
    block.TrgEndpoint = 0x81;
    return block;
}

// Members are constructed in declaration order, so root has set TENREC_REGISTRY_DIR before key is
// built. key is destroyed before root removes the tree.
class DriverKeyRegistryTest : public ::testing::Test {
protected:
    // Creates the service key empty. ASSERT_EQ here only leaves this helper, so callers follow it
    // with their own check on Open.
    void CreateServiceKey() {
        win32::RegKey created;
        ASSERT_EQ(win32::RegCreateKeyEx(win32::HKEY_LOCAL_MACHINE, DriverServiceKeyPath(), created), 0u);
    }
    RegistryRoot root;
    RegistryDriverServiceKey key;
};

// With no service key, Open reports not found and the DriverStartRun write fails with a message
// naming that value. The second Open still failing shows the write did not create the key.
TEST_F(DriverKeyRegistryTest, MissingKeyFailsToOpenAndNothingIsCreated) {
    EXPECT_EQ(key.Open(), win32::ERROR_FILE_NOT_FOUND);
    const auto failure = WriteDriverStartRunValue(key, 1);
    ASSERT_TRUE(failure);
    EXPECT_NE(failure->text.find("DriverStartRun"), std::string::npos);
    EXPECT_NE(key.Open(), 0u);
}

// A key that exists but is empty reads as the driver's defaults: no trigger, a 16 MB buffer, a
// 65536-byte data limit, log path C:, and no DriverStartRun value.
TEST_F(DriverKeyRegistryTest, EmptyKeyReadsTheDriversDefaults) {
    CreateServiceKey();
    ASSERT_EQ(key.Open(), 0u);
    const DriverLogParameters p = ReadDriverLogParameters(key);
    EXPECT_FALSE(p.trigger);
    EXPECT_EQ(p.monitorSizeMb, 16u);
    EXPECT_EQ(p.logMaxXferSize, 65536u);
    EXPECT_EQ(p.logPath, "C:");
    EXPECT_FALSE(ReadDriverStartRunValue(key));
}

// Writes through key, then reads the raw registry values to see their stored form. The buffer is
// stored in bytes, so 64 MB gives 64 << 20 = 67108864. The path loses one trailing backslash, and
// the trigger is a 72-byte REG_BINARY block that reads back byte for byte.
TEST_F(DriverKeyRegistryTest, WrittenParametersReadBackAsTheDriverStoresThem) {
    CreateServiceKey();
    ASSERT_EQ(key.Open(), 0u);
    DriverLogWrite values;
    // Non-ASCII characters and a trailing backslash exercise both the text conversion and the
    // trimming.
    values.logPath = "/var/log/トレース\\";
    values.trigger = SampleTrigger();
    values.monitorSizeMb = 64;
    values.logMaxXferSize = 2048;
    ASSERT_FALSE(WriteDriverLogParameters(key, values));
    ASSERT_FALSE(WriteDriverStartRunValue(key, 0x7));

    win32::RegKey raw;
    ASSERT_EQ(win32::RegOpenKeyEx(win32::HKEY_LOCAL_MACHINE, DriverServiceKeyPath(), raw), 0u);
    std::uint32_t dword = 0;
    ASSERT_EQ(win32::RegQueryDword(raw, "DefaultMonitorSize", dword), 0u);
    EXPECT_EQ(dword, 64u << 20);
    ASSERT_EQ(win32::RegQueryDword(raw, "LogMaxXferSize", dword), 0u);
    EXPECT_EQ(dword, 2048u);
    ASSERT_EQ(win32::RegQueryDword(raw, "DriverStartRun", dword), 0u);
    EXPECT_EQ(dword, 7u);
    std::string text;
    ASSERT_EQ(win32::RegQueryString(raw, "LogPath", text), 0u);
    EXPECT_EQ(text, "/var/log/トレース");  // one trailing backslash dropped, as the driver does
    std::uint32_t type = 0;
    std::vector<std::uint8_t> block;
    ASSERT_EQ(win32::RegQueryValueEx(raw, "TriggerSetting", type, block), 0u);
    EXPECT_EQ(type, win32::REG_BINARY);
    ASSERT_EQ(block.size(), 72u);

    const DriverLogParameters p = ReadDriverLogParameters(key);
    ASSERT_TRUE(p.trigger);
    // The trigger is compared as raw bytes with what was stored, not field by field.
    EXPECT_EQ(std::memcmp(&*p.trigger, block.data(), 72), 0);
    EXPECT_EQ(p.monitorSizeMb, 64u);
    EXPECT_EQ(p.logMaxXferSize, 2048u);
    EXPECT_EQ(p.logPath, "/var/log/トレース");
    EXPECT_EQ(ReadDriverStartRunValue(key), 7u);
}

// Each case stores the two DWORDs and checks the limits the read applies. 32 << 20 bytes gives 32
// MB, while 1 MB and 0 are raised to 2 MB. LogMaxXferSize 0 becomes 65536 and 0xFFFFFFFF is
// lowered to 1048576. (3 << 20) + 5 bytes rounds down to 3 MB.
TEST(DriverKeyRead, ValuesAreReadAsTheDriverTakesThem) {
    struct Case {
        const char* what;
        std::uint32_t monitorBytes;
        std::uint32_t xfer;
        std::uint32_t wantMb;
        std::uint32_t wantXfer;
    };
    const Case cases[] = {
        {"plain", 32u << 20, 512, 32, 512},
        {"small buffer raised to 2 MB, LogMaxXferSize 0 is 65536", 1u << 20, 0, 2, 65536},
        {"zero buffer, huge data limit lowered", 0, 0xFFFFFFFF, 2, 1048576},
        {"part of a MB", (3u << 20) + 5, 1048576, 3, 1048576},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDriverKey key;
        key.SetDword("DefaultMonitorSize", c.monitorBytes);
        key.SetDword("LogMaxXferSize", c.xfer);
        const DriverLogParameters p = ReadDriverLogParameters(key);
        EXPECT_EQ(p.monitorSizeMb, c.wantMb);
        EXPECT_EQ(p.logMaxXferSize, c.wantXfer);
    }
}

// Only a REG_BINARY value of exactly 72 bytes yields a trigger. A block one byte short or long, an
// empty one, or the right size under another type leaves trigger empty.
TEST(DriverKeyRead, TriggerSettingOnlyAsExactly72BinaryBytes) {
    struct Case {
        const char* what;
        std::uint32_t type;
        std::size_t size;
        bool accepted;
    };
    const Case cases[] = {
        {"whole block", win32::REG_BINARY, 72, true},     {"short", win32::REG_BINARY, 71, false},
        {"long", win32::REG_BINARY, 80, false},           {"empty", win32::REG_BINARY, 0, false},
        {"string of 72 bytes", win32::REG_SZ, 72, false}, {"dword", win32::REG_DWORD, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDriverKey key;
        key.values["TriggerSetting"] = {c.type, std::vector<std::uint8_t>(c.size, 0x01)};
        EXPECT_EQ(ReadDriverLogParameters(key).trigger.has_value(), c.accepted);
    }
}

// Values under the wrong type are ignored rather than converted. A REG_DWORD whose data is only 2
// bytes counts as absent, so every field keeps its default.
TEST(DriverKeyRead, ValuesOfAnotherTypeKeepTheDefaults) {
    FakeDriverKey key;
    key.values["DefaultMonitorSize"] = {win32::REG_BINARY, {0, 0, 0, 8}};
    key.values["LogMaxXferSize"] = {win32::REG_SZ, {'1', 0}};
    key.values["LogPath"] = {win32::REG_BINARY, {'D', 0, ':', 0, 0, 0}};
    key.values["DriverStartRun"] = {win32::REG_DWORD, {1, 0}};  // not 4 bytes
    const DriverLogParameters p = ReadDriverLogParameters(key);
    EXPECT_EQ(p.monitorSizeMb, 16u);
    EXPECT_EQ(p.logMaxXferSize, 65536u);
    EXPECT_EQ(p.logPath, "C:");
    EXPECT_FALSE(ReadDriverStartRunValue(key));
}

TEST(DriverLogPath, LongerThanTheDriverTakesIsRefused) {
    EXPECT_EQ(DriverLogPathOf(std::string(255, 'a')), std::u16string(255, u'a'));
    EXPECT_EQ(DriverLogPathOf(std::string(255, 'a') + "\\"), std::u16string(255, u'a'));
    EXPECT_FALSE(DriverLogPathOf(std::string(256, 'a')));
    EXPECT_EQ(DriverLogPathOf("C:\\"), u"C:");
    EXPECT_EQ(DriverLogPathOf("\\\\"), u"\\\\");  // two characters keep their backslash
    EXPECT_FALSE(DriverLogPathOf("\xff\xfe"));
}

// Makes each of the four values fail in turn. The write stops with a message titled
// ErrorInfomation whose text holds RegSetValueEx [name], and the failing value is not stored. The
// names are listed in the write order that the Written set-up test records.
TEST(DriverKeyWrite, FirstFailedWriteEndsTheWritesAndNamesTheValue) {
    for (const char* failing : {"LogPath", "TriggerSetting", "DefaultMonitorSize", "LogMaxXferSize"}) {
        SCOPED_TRACE(failing);
        FakeDriverKey key;
        key.failWriteOf = failing;
        DriverLogWrite values;
        const auto failure = WriteDriverLogParameters(key, values);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->title, "ErrorInfomation");
        EXPECT_NE(failure->text.find(std::string("RegSetValueEx [") + failing + "]"), std::string::npos);
        EXPECT_EQ(key.values.count(failing), 0u);
    }
}

// --- the set-up ("設定...") -------------------------------------------------------------------

class BootLogSetupTest : public ::testing::Test {
protected:
    // The program's trigger is the sample, so the tests can tell it apart from a trigger stored in
    // the key.
    BootLogSetupTest() {
        monitor = document::DefaultMonitorSettings();
        monitor.Trigger = SampleTrigger();
    }
    // What the set-up dialog hands back for `input`, as if "設定" was pressed unchanged.
    static MonitorStartChoice Unchanged(const MonitorStartInput& input) {
        // Only settings, folder and log flags are copied; the rest of the choice keeps its
        // defaults.
        MonitorStartChoice choice;
        choice.settings = input.settings;
        choice.logFolder = input.logFolder;
        choice.logFlags = input.logFlags;
        return choice;
    }
    FakeDriverKey key;
    document::MonitorSettings monitor;
};

// When Open fails, no dialog input is produced and the message names RegOpenKeyEx with the service
// key's path.
TEST_F(BootLogSetupTest, KeyThatCannotBeOpenedIsReportedAndNoSetupRuns) {
    key.openError = win32::ERROR_ACCESS_DENIED;
    const BootLogSetupStart start = PrepareBootLogSetup(key, monitor, 0, 300);
    EXPECT_FALSE(start.input);
    ASSERT_TRUE(start.message);
    EXPECT_NE(start.message->text.find("RegOpenKeyEx [System\\CurrentControlSet\\Services\\TapUsbFilter]"),
              std::string::npos);
}

// A stored 72-byte trigger seeds the dialog, and the program's own settings are compared byte for
// byte to show they were not touched. The flags argument 2 comes back as logFlags. Sizes and
// folder are the driver's defaults because the key holds nothing else.
TEST_F(BootLogSetupTest, SetupStartsFromTheKeysOwnTriggerAndNeverChangesTheProgramsOne) {
    protocol::TriggerBlock stored{};
    stored.TrgControl = 0x01;
    stored.TrgLengthOn = 1;
    stored.TrgLength = 512;
    std::vector<std::uint8_t> bytes(72);
    std::memcpy(bytes.data(), &stored, 72);
    key.values["TriggerSetting"] = {win32::REG_BINARY, bytes};
    const document::MonitorSettings before = monitor;

    const BootLogSetupStart start = PrepareBootLogSetup(key, monitor, 2, 300);
    ASSERT_TRUE(start.input);
    EXPECT_EQ(std::memcmp(&start.input->settings.Trigger, &stored, 72), 0);
    EXPECT_EQ(std::memcmp(&monitor, &before, sizeof monitor), 0);
    EXPECT_EQ(start.input->variant, StartDialogVariant::BootLogSetup);
    EXPECT_EQ(start.input->logFlags, 2);
    EXPECT_EQ(std::uint16_t{start.input->settings.DriverBufferMB}, 16);  // the driver's default
    EXPECT_EQ(std::uint32_t{start.input->settings.DataLogSize}, 65536u);
    EXPECT_EQ(start.input->logFolder, "C:");
}

// With no TriggerSetting in the key, the dialog starts from the program's trigger.
TEST_F(BootLogSetupTest, WithoutAStoredTriggerTheSetupShowsACopyOfTheProgramsTrigger) {
    const BootLogSetupStart start = PrepareBootLogSetup(key, monitor, 0, 300);
    ASSERT_TRUE(start.input);
    EXPECT_EQ(std::memcmp(&start.input->settings.Trigger, &monitor.Trigger, 72), 0);
}

// Changes the dialog values and finishes with the options {true, true, false}. The four values are
// written in the order LogPath, TriggerSetting, DefaultMonitorSize, LogMaxXferSize, with the
// buffer as 48 << 20 bytes, and the returned flags are 2 | 4 = 6.
TEST_F(BootLogSetupTest, SetWritesEveryParameterWithTheSetupOptions) {
    const BootLogSetupStart start = PrepareBootLogSetup(key, monitor, 0, 300);
    MonitorStartChoice choice = Unchanged(*start.input);
    choice.settings.DriverBufferMB = 48;
    choice.settings.DataLogSize = 512;
    choice.logFolder = "/tmp/logs";
    choice.logFlags = 2 | 4;
    const BootLogSetupResult result = FinishBootLogSetup(key, choice, *start.input, {true, true, false});
    ASSERT_EQ(result.status, BootLogSetupStatus::Written);
    EXPECT_EQ(result.logFlags, 6);
    EXPECT_EQ((std::vector<std::string>{"LogPath", "TriggerSetting", "DefaultMonitorSize", "LogMaxXferSize"}),
              key.writes);
    EXPECT_EQ(key.Dword("DefaultMonitorSize"), 48u << 20);
    EXPECT_EQ(key.Dword("LogMaxXferSize"), 512u);
    const auto& trigger = key.values.at("TriggerSetting").data;
    ASSERT_EQ(trigger.size(), 72u);
    // For these options, byte 62 of the stored block holds the two set-up option bits, while byte
    // 44 still carries the sample's 0x81.
    EXPECT_EQ(trigger[62], protocol::TRG_SETUP_OPT_ON_REQUEST | protocol::TRG_SETUP_OPT_DERIVED);
    EXPECT_EQ(trigger[44], 0x81);
}

// Values the driver would change or refuse stop the set-up before any write. 1 MB comes back as 2
// MB and 5000 MB as 4095 MB, and a 300-character folder leaves the size at 16 MB. The returned
// input holds the corrected size but the folder as typed, so the dialog can be shown again.
TEST_F(BootLogSetupTest, ValuesTheDriverWouldNotTakeAreRefusedBeforeAnyWrite) {
    const BootLogSetupStart start = PrepareBootLogSetup(key, monitor, 0, 300);
    struct Case {
        const char* what;
        std::uint16_t mb;
        std::string folder;
        std::uint16_t againMb;
        const char* text;
    };
    const Case cases[] = {
        {"1 MB, raised by the driver", 1, "C:", 2,
         "指定したサイズは不正です（正しくないか、範囲外です） : 1 MB"},
        {"above 4095 MB", 5000, "C:", 4095, "指定したサイズは不正です（正しくないか、範囲外です） : 5000 MB"},
        {"folder too long", 16, std::string(300, 'x'), 16, kLogPathTooLongText.data()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MonitorStartChoice choice = Unchanged(*start.input);
        choice.settings.DriverBufferMB = c.mb;
        choice.logFolder = c.folder;
        // key is shared across the cases, so writes staying empty after each case also covers
        // every earlier one.
        const BootLogSetupResult result = FinishBootLogSetup(key, choice, *start.input, {});
        EXPECT_EQ(result.status, BootLogSetupStatus::Refused);
        ASSERT_TRUE(result.message);
        EXPECT_EQ(result.message->text, c.text);
        ASSERT_TRUE(result.again);
        EXPECT_EQ(std::uint16_t{result.again->settings.DriverBufferMB}, c.againMb);
        EXPECT_EQ(result.again->logFolder, c.folder);  // what the user typed comes back
        EXPECT_TRUE(key.writes.empty());
    }
}

// A failing TriggerSetting write ends the set-up as Failed, with a message naming that value.
TEST_F(BootLogSetupTest, FailedWriteEndsTheSetupWithItsErrorBox) {
    key.failWriteOf = "TriggerSetting";
    const BootLogSetupStart start = PrepareBootLogSetup(key, monitor, 0, 300);
    const BootLogSetupResult result = FinishBootLogSetup(key, Unchanged(*start.input), *start.input, {});
    EXPECT_EQ(result.status, BootLogSetupStatus::Failed);
    ASSERT_TRUE(result.message);
    EXPECT_NE(result.message->text.find("TriggerSetting"), std::string::npos);
}

}  // namespace
}  // namespace tenrec::monitoring
