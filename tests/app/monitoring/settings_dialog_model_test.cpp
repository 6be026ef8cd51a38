// The settings dialog's rules: the CSV boxes and number, the logging check box and its set-up
// button, the start-up value's bits after a set-up, and what accepting changes.
#include "app/monitoring/settings_dialog_model.h"

#include <gtest/gtest.h>

#include "app/engine/win32_error_box.h"
#include "protocol/registry_values.h"
#include "tests/app/monitoring/settings_fake_key.h"

namespace tenrec::monitoring {
namespace {

using test::FakeDriverKey;

// dataLogSize 65536 is the size the max box stands for; the other values come from the caller.
SettingsDialogInput Input(std::uint8_t csvMode, std::uint32_t csvLimit, std::uint32_t startRun = 0) {
    SettingsDialogInput input;
    input.csv = {csvMode, csvLimit};
    input.dataLogSize = 65536;
    input.driverStartRun = startRun;
    return input;
}

TEST(SettingsDialogModel, OpensCsvBoxesFromTheStoredLimit) {
    struct Case {
        std::uint8_t mode;
        std::uint32_t limit;
        bool csvDefault;
        bool csvMax;
        const char* text;
        bool numberEnabled;
    };
    // A limit of 31 ticks the default box even in user mode, and data-log-size mode shows 65536
    // from dataLogSize rather than the stored limit 100.
    const Case cases[] = {
        {document::kCsvModeDefault, 31, true, false, "31", false},
        {document::kCsvModeUser, 31, true, false, "31", false},  // a limit of 31 is the default
        {document::kCsvModeDataLogSize, 100, false, true, "65536", false},
        {document::kCsvModeUser, 2048, false, false, "2048", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int{c.mode} << "/" << c.limit);
        const SettingsDialogModel model(Input(c.mode, c.limit));
        EXPECT_EQ(model.State().csvDefault, c.csvDefault);
        EXPECT_EQ(model.State().csvMax, c.csvMax);
        EXPECT_EQ(model.State().csvText, c.text);
        EXPECT_EQ(model.View().csvNumberEnabled, c.numberEnabled);
    }
}

// The two boxes exclude each other; the number can be edited only when neither is ticked, and
// ticking the default box resets its text to 31.
TEST(SettingsDialogModel, CsvBoxesExcludeEachOtherAndDisableTheNumber) {
    SettingsDialogModel model(Input(document::kCsvModeUser, 500));
    model.SetCsvMax(true);
    EXPECT_TRUE(model.State().csvMax);
    EXPECT_FALSE(model.State().csvDefault);
    EXPECT_FALSE(model.View().csvNumberEnabled);
    model.SetCsvDefault(true);
    EXPECT_TRUE(model.State().csvDefault);
    EXPECT_FALSE(model.State().csvMax);
    EXPECT_EQ(model.State().csvText, "31");
    EXPECT_FALSE(model.View().csvNumberEnabled);
    model.SetCsvDefault(false);
    EXPECT_TRUE(model.View().csvNumberEnabled);
}

TEST(SettingsDialogModel, AcceptGivesTheCsvChoice) {
    SettingsDialogModel model(Input(document::kCsvModeUser, 500));
    // Accept reads the text with an automatic base: "0x100" gives 256 and "010" gives 8; the same
    // model can be accepted again after each change.
    model.SetCsvText("0x100");
    auto outcome = model.Accept();
    ASSERT_TRUE(outcome.accepted);
    EXPECT_EQ(outcome.accepted->csv, (document::CsvDataLimit{document::kCsvModeUser, 256}));
    model.SetCsvText("010");  // octal
    EXPECT_EQ(model.Accept().accepted->csv.limit, 8u);
    model.SetCsvMax(true);
    // The max box stores data-log-size mode with the limit taken from dataLogSize, 65536 here.
    EXPECT_EQ(model.Accept().accepted->csv, (document::CsvDataLimit{document::kCsvModeDataLogSize, 65536}));
    model.SetCsvDefault(true);
    EXPECT_EQ(model.Accept().accepted->csv, (document::CsvDataLimit{document::kCsvModeDefault, 31}));
}

TEST(SettingsDialogModel, CsvNumberThatIsNoNumberIsRefused) {
    // Every refused text gives a message ending with that text: "09" is no octal number,
    // 4294967296 is one past 32 bits, and "0" is refused although ParseDialogNumber reads it, so
    // the range check lies in Accept.
    for (const char* text : {"", "abc", "12abc", "0x", "09", "4294967296", "0", "-5"}) {
        SCOPED_TRACE(text);
        SettingsDialogModel model(Input(document::kCsvModeUser, 500));
        model.SetCsvText(text);
        const auto outcome = model.Accept();
        EXPECT_FALSE(outcome.accepted);
        ASSERT_TRUE(outcome.message);
        EXPECT_EQ(outcome.message->text,
                  std::string("指定したサイズは不正です（正しくないか、範囲外です） : ") + text);
    }
}

TEST(SettingsDialogModel, ParseDialogNumberReadsTheAutomaticBase) {
    // Spaces around the number are allowed, a space inside is not; 0xFFFFFFFFF needs 36 bits and
    // gives no value.
    EXPECT_EQ(ParseDialogNumber("  42 "), 42u);
    EXPECT_EQ(ParseDialogNumber("0x1F"), 31u);
    EXPECT_EQ(ParseDialogNumber("0X1f"), 31u);
    EXPECT_EQ(ParseDialogNumber("017"), 15u);
    EXPECT_EQ(ParseDialogNumber("0"), 0u);
    EXPECT_EQ(ParseDialogNumber("4294967295"), 4294967295u);
    EXPECT_FALSE(ParseDialogNumber("0xFFFFFFFFF"));
    EXPECT_FALSE(ParseDialogNumber("1 2"));
}

// Bit 0 of driverStartRun follows the logging box; the set-up button is enabled while any bit is
// set, so 0x3 unticked becomes 0x2 with the button still enabled.
TEST(SettingsDialogModel, LoggingCheckBoxDrivesBitZeroAndTheSetupButton) {
    SettingsDialogModel off(Input(0, 31, 0));
    EXPECT_FALSE(off.State().bootLog);
    EXPECT_FALSE(off.View().setupButtonEnabled);
    off.SetBootLog(true);
    EXPECT_TRUE(off.View().setupButtonEnabled);
    EXPECT_EQ(off.State().driverStartRun, 1u);
    off.SetBootLog(false);
    EXPECT_FALSE(off.View().setupButtonEnabled);
    EXPECT_EQ(off.State().driverStartRun, 0u);

    // Another bit keeps the set-up reachable with the box unchecked.
    SettingsDialogModel withFile(Input(0, 31, 0x3));
    EXPECT_TRUE(withFile.State().bootLog);
    withFile.SetBootLog(false);
    EXPECT_TRUE(withFile.View().setupButtonEnabled);
    EXPECT_EQ(withFile.State().driverStartRun, 0x2u);
}

TEST(SettingsDialogModel, SetupLogFlagsSetTheFileBits) {
    struct Case {
        std::uint32_t before;
        std::uint8_t flags;
        std::uint32_t after;
    };
    // Flag 2 sets bit 1, flag 4 sets bit 2 only together with 2, and bit 3 is kept as read: 0xF
    // with no flags becomes 0x9.
    const Case cases[] = {
        {0x1, 2, 0x3},      // auto-save
        {0x1, 2 | 4, 0x7},  // auto-save with the time in the name: both bits
        {0x7, 0, 0x1},      // neither: both cleared
        {0x1, 4, 0x1},      // the time in the name without auto-save is not stored
        {0x9, 2, 0xB},      // ring mode stays as read
        {0xF, 0, 0x9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.before << " flags " << int{c.flags});
        SettingsDialogModel model(Input(0, 31, c.before));
        model.SetupWritten(c.flags);
        EXPECT_EQ(model.State().driverStartRun, c.after);
    }
}

TEST(SettingsDialogModel, LogFlagsForTheSetupFollowTheStartUpValue) {
    // LogFlags reads the same bits back: 0x1 gives 0, 0x3 gives 2, and 0x7 gives 4.
    EXPECT_EQ(SettingsDialogModel(Input(0, 31, 0x1)).LogFlags(), 0);
    EXPECT_EQ(SettingsDialogModel(Input(0, 31, 0x3)).LogFlags(), 2);
    EXPECT_EQ(SettingsDialogModel(Input(0, 31, 0x7)).LogFlags(), 4);
}

class ApplySettingsTest : public ::testing::Test {
protected:
    // A default CaptureInfo supplies the dialog's input, and the fake key records every write
    // ApplySettings makes.
    document::CaptureInfo info;
    FakeDriverKey key;
};

TEST_F(ApplySettingsTest, NothingChangedWritesNothingAndShowsNothing) {
    // known already matches the start-up value the accepted state holds, so ApplySettings has
    // nothing to write.
    std::uint32_t known = 0x1;
    SettingsDialogModel model(SettingsInputOf(info, known));
    const SettingsApplied applied = ApplySettings(*model.Accept().accepted, info, known, key);
    EXPECT_FALSE(applied.optionsChanged);
    EXPECT_FALSE(applied.message);
    EXPECT_TRUE(key.writes.empty());
}

TEST_F(ApplySettingsTest, ChangedStartUpValueIsWrittenThenMessage64208) {
    std::uint32_t known = 0;
    SettingsDialogModel model(SettingsInputOf(info, known));
    model.SetBootLog(true);
    // known is passed by reference and follows the written value; after a successful write the
    // result carries the restart message.
    const SettingsApplied applied = ApplySettings(*model.Accept().accepted, info, known, key);
    EXPECT_TRUE(applied.driverStartRunWritten);
    EXPECT_EQ(key.Dword("DriverStartRun"), 1u);
    EXPECT_EQ(known, 1u);
    ASSERT_TRUE(applied.message);
    EXPECT_EQ(applied.message->text, "設定を反映させるために、PC を再起動してください。");
}

TEST_F(ApplySettingsTest, FailedWriteIsReportedNamingTheValueAndNo64208) {
    // The write of DriverStartRun fails with Win32 code 5: known stays 0 and the message names the
    // value and the code instead of asking for a restart.
    key.failWriteOf = "DriverStartRun";
    std::uint32_t known = 0;
    SettingsDialogModel model(SettingsInputOf(info, known));
    model.SetBootLog(true);
    const SettingsApplied applied = ApplySettings(*model.Accept().accepted, info, known, key);
    EXPECT_FALSE(applied.driverStartRunWritten);
    EXPECT_EQ(known, 0u);
    ASSERT_TRUE(applied.message);
    EXPECT_EQ(applied.message->title, "ErrorInfomation");
    EXPECT_NE(applied.message->text.find("DriverStartRun"), std::string::npos);
    EXPECT_NE(applied.message->text.find("Win32 ErrorCode : 5"), std::string::npos);
}

TEST_F(ApplySettingsTest, FailedOpenIsReportedNamingTheValue) {
    // With the key's open failing with code 2, the message names RegOpenKeyEx, the value and the
    // service.
    key.openError = 2;
    std::uint32_t known = 0;
    SettingsDialogModel model(SettingsInputOf(info, known));
    model.SetBootLog(true);
    const SettingsApplied applied = ApplySettings(*model.Accept().accepted, info, known, key);
    ASSERT_TRUE(applied.message);
    EXPECT_NE(applied.message->text.find("RegOpenKeyEx"), std::string::npos);
    EXPECT_NE(applied.message->text.find("DriverStartRun"), std::string::npos);
    EXPECT_NE(applied.message->text.find("TapUsbFilter"), std::string::npos);
}

TEST_F(ApplySettingsTest, OptionsAndCsvGoIntoTheSettings) {
    std::uint32_t known = 0;
    SettingsDialogModel model(SettingsInputOf(info, known));
    // The three options go in order into InferSetupPacket, SetupOnRequest and SenseDataSearch.
    model.SetOptions({true, false, true});
    model.SetCsvMax(true);
    const SettingsApplied applied = ApplySettings(*model.Accept().accepted, info, known, key);
    EXPECT_TRUE(applied.optionsChanged);
    EXPECT_EQ(info.settings.Monitor.InferSetupPacket, 1);
    EXPECT_EQ(info.settings.Monitor.SetupOnRequest, 0);
    EXPECT_EQ(info.settings.Monitor.SenseDataSearch, 1);
    EXPECT_EQ(info.csv.mode, document::kCsvModeDataLogSize);
    // The max box stores the settings' DataLogSize as the CSV limit.
    EXPECT_EQ(info.csv.limit, std::uint32_t{info.settings.Monitor.DataLogSize});

    // The CSV limit alone changes no option: no new analysis.
    SettingsDialogModel again(SettingsInputOf(info, known));
    // A second dialog built from the applied info changes only the CSV limit, which must not count
    // as an option change.
    again.SetCsvDefault(true);
    EXPECT_FALSE(ApplySettings(*again.Accept().accepted, info, known, key).optionsChanged);
}

}  // namespace
}  // namespace tenrec::monitoring
