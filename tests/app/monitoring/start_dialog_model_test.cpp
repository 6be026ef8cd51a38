// The monitor start dialog's model over a scanner stand-in: the device states and what they
// enable, the buffer-size range with its messages, the trigger position, the set-up variant,
// and "START" refusing before it hands anything back.
#include "app/monitoring/start_dialog_model.h"

#include <gtest/gtest.h>

#include "app/monitoring/start_device_scanner.h"
#include "protocol/control_codes.h"
#include "tests/app/monitoring/fake_device_scanner.h"

namespace tenrec::monitoring {
namespace {

using testing::FakeDeviceScanner;

// These are monitor-flag bits a scanned device can report: boot-log marks a device that is already
// logging, and remove-device marks one that may be gone. The cases combine them.
constexpr std::uint16_t kBootLog = protocol::MONITOR_FLAG_BIT_BOOT_LOG;
constexpr std::uint16_t kRemoved = protocol::MONITOR_FLAG_BIT_REMOVE_DEVICE;

// Each Open builds a fresh model from the current input and scanner. Tests can therefore change
// input or the scanner's probes between opens and see the effect.
struct Fixture {
    FakeDeviceScanner scanner;
    MonitorStartInput input;

    StartDialogModel Open() {
        StartDialogModel model(input, &scanner);
        model.Open();
        return model;
    }
};

// Prefix of every buffer-size refusal; the tests append " : <value> MB".
const std::string kBadSize = "指定したサイズは不正です（正しくないか、範囲外です）";

// A present device is added with the case's flags and a 16 MB buffer. The trigger starts on, and
// logging and removed devices switch it off. infoStart is checked as a prefix through
// rfind(prefix, 0), which only matches at position 0, so the empty prefix always passes.
TEST(StartDialogModel, DeviceStatesDecideWhatCanBeUsed) {
    struct Case {
        const char* name;
        bool present;
        std::uint16_t flags;
        DeviceState state;
        bool start, modes, trigger, texts;
        std::string startText;
        std::string infoStart;
    };
    const std::vector<Case> cases{
        {"no device", false, 0, DeviceState::None, false, false, false, true, "モニタ開始", ""},
        {"usable", true, 0, DeviceState::Usable, true, true, true, true, "モニタ開始", ""},
        {"logging", true, kBootLog, DeviceState::Logging, true, false, false, true, "モニタ終了",
         "デバイス接続時ロギングモードで動作中です。\r\n"},
        {"logging, maybe removed", true, kBootLog | kRemoved, DeviceState::Logging, true, false, false, true,
         "モニタ終了", "デバイス接続時ロギングモードで動作中です。\n（ただし"},
        {"removed", true, kRemoved, DeviceState::Removed, false, false, false, false, "モニタ開始",
         "選択したデバイスは、取り外されたかエラー状態のため使用できません。"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Fixture f;
        f.input.settings.Trigger.TrgControl = 1;
        if (test.present) f.scanner.Add(0, test.flags, 16u << 20);
        StartDialogModel model = f.Open();
        const StartDialogView view = model.View();
        EXPECT_EQ(model.State().deviceState, test.state);
        EXPECT_EQ(view.startEnabled, test.start);
        EXPECT_EQ(view.modeControlsEnabled, test.modes);
        EXPECT_EQ(view.triggerBoxEnabled, test.trigger);
        EXPECT_EQ(view.positionEnabled, test.trigger);
        EXPECT_EQ(view.deviceTextsEnabled, test.texts);
        EXPECT_EQ(view.targetEnabled, test.present);
        EXPECT_EQ(model.State().startText, test.startText);
        EXPECT_EQ(model.State().infoLine.rfind(test.infoStart, 0), 0u) << model.State().infoLine;
        EXPECT_EQ(model.State().loggingDeviceChosen, test.state == DeviceState::Logging);
        // The logging and removed states switch the trigger off.
        EXPECT_EQ(model.State().trigger.triggerOn, test.state == DeviceState::Usable || !test.present);
    }
}

// Devices 0, 1 and 3 are found, and index 3 from last time sits at position 2 in the list. Index 2
// is not among them, so it falls back to the first device, 0.
TEST(StartDialogModel, ScanPreselectsTheDeviceOfLastTimeElseTheFirst) {
    Fixture f;
    f.scanner.Add(0);
    f.scanner.Add(1);
    f.scanner.Add(3);
    f.input.deviceIndex = 3;
    StartDialogModel model = f.Open();
    EXPECT_EQ(model.State().devices, (std::vector<int>{0, 1, 3}));
    EXPECT_EQ(model.State().devicePosition, 2u);
    f.input.deviceIndex = 2;
    StartDialogModel other = f.Open();
    EXPECT_EQ(other.State().deviceIndex, 0);
}

// The logging device shows its own 8 MB buffer (8 << 20 bytes) and sets loggingDeviceChosen.
// Choosing device 1 clears the flag and brings back the input's 32, and a rescan re-reads the
// chosen device's flags.
TEST(StartDialogModel, LoggingDeviceChosenIsResetAtEverySelectionAndRescan) {
    Fixture f;
    f.scanner.Add(0, kBootLog, 8u << 20);
    f.scanner.Add(1);
    StartDialogModel model = f.Open();
    EXPECT_TRUE(model.State().loggingDeviceChosen);
    EXPECT_EQ(model.State().bufferText, "8");
    model.SelectDevice(1);
    EXPECT_FALSE(model.State().loggingDeviceChosen);
    // The driver-mode size shown is the user's again, not the logging device's.
    EXPECT_EQ(model.State().bufferText, "32");
    model.SelectDevice(0);
    EXPECT_TRUE(model.State().loggingDeviceChosen);
    // The device stopped logging meanwhile: the rescan finds it usable.
    f.scanner.probes[0].status.wMonitorFlag = 0;
    model.Rescan();
    EXPECT_FALSE(model.State().loggingDeviceChosen);
    const StartOutcome out = model.Start();
    ASSERT_TRUE(out.choice);
    // 1 is the driver-mode value, as in the range test.
    EXPECT_EQ(int{out.choice->settings.MonitorMode}, 1);
    // A device gone between scan and choice cannot be started.
    f.scanner.probes.erase(1);
    model.SelectDevice(1);
    EXPECT_EQ(model.State().deviceState, DeviceState::Removed);
    EXPECT_FALSE(model.Start().choice);
}

// A logging device overrides the input: application mode and free run become driver mode with free
// run off. Its 1 MB buffer is taken even though driver mode refuses sizes below its range. Start
// reports mode 3 with the device's path and description.
TEST(StartDialogModel, LoggingDeviceSkipsTheBufferCheck) {
    Fixture f;
    f.scanner.Add(5, kBootLog, 1u << 20);  // 1 MB: below the range of driver mode
    f.input.deviceIndex = 5;
    f.input.settings.MonitorMode = document::kMonitorModeApplication;
    f.input.settings.FreeRun = 1;
    StartDialogModel model = f.Open();
    EXPECT_TRUE(model.State().driverMode);
    EXPECT_FALSE(model.State().freeRun);
    const StartOutcome out = model.Start();
    EXPECT_FALSE(out.message);
    ASSERT_TRUE(out.choice);
    EXPECT_TRUE(out.choice->loggingDeviceChosen);
    EXPECT_EQ(int{out.choice->settings.MonitorMode}, 3);
    EXPECT_EQ(int{out.choice->settings.DriverBufferMB}, 1);
    EXPECT_EQ(int{out.choice->settings.AppMonitor}, 0);
    EXPECT_EQ(int{out.choice->settings.FreeRun}, 0);
    // The path and description are those the scanner holds for device 5.
    EXPECT_EQ(out.choice->devicePath, "\\\\.\\VAVARUZOD5");
    EXPECT_EQ(out.choice->deviceInfo.texts.deviceDesc, u"Flash");
}

// The text is read with automatic base, so 010 is octal 8 and 0x20 is 32. Refusals show the parsed
// value: 0 for text that does not parse, 4096 for 0x1000, and 4294967295 for -1, which wraps to
// 0xFFFFFFFF. Driver mode is capped at 4095 although maxDriverMb is 100000, while application
// mode's top is maxAppMb, 2048.
TEST(StartDialogModel, BufferSizeIsReadWithAutomaticBaseAndCheckedAgainstTheRange) {
    struct Case {
        const char* text;
        bool driverMode;
        std::optional<std::uint32_t> accepted;  // else refused, with this value in the message
        std::uint32_t shown;
    };
    const std::vector<Case> cases{
        {"010", true, 8, 0},
        {"0x20", true, 32, 0},
        {"100", true, 100, 0},
        {"3", true, std::nullopt, 3},
        {"abc", true, std::nullopt, 0},
        {"4096", true, std::nullopt, 4096},  // capped at 4095 MB whatever the limit
        {"4095", true, 4095, 0},
        {"4", false, 4, 0},
        {"0x1000", false, std::nullopt, 4096},
        {"-1", false, std::nullopt, 0xFFFFFFFF},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.text);
        Fixture f;
        f.scanner.Add(0);
        f.input.maxDriverMb = 100000;
        f.input.maxAppMb = 2048;
        StartDialogModel model = f.Open();
        model.SetDriverMode(test.driverMode);
        EXPECT_EQ(model.State().bufferHigh, test.driverMode ? 4095u : 2048u);
        model.SetBufferText(test.text);
        const StartOutcome out = model.Start();
        if (test.accepted) {
            ASSERT_TRUE(out.choice);
            EXPECT_EQ(
                test.driverMode ? out.choice->settings.DriverBufferMB : out.choice->settings.AppBufferMB,
                *test.accepted);
            EXPECT_EQ(int{out.choice->settings.MonitorMode}, test.driverMode ? 1 : 0);
            EXPECT_EQ(int{out.choice->settings.AppMonitor}, test.driverMode ? 0 : 1);
            continue;
        }
        EXPECT_FALSE(out.choice);
        ASSERT_TRUE(out.message);
        EXPECT_EQ(out.message->text, kBadSize + " : " + std::to_string(test.shown) + " MB");
        EXPECT_EQ(out.field, StartField::BufferSize);
        // The field is back at the last accepted value.
        EXPECT_EQ(model.State().bufferText, test.driverMode ? "32" : "128");
    }
}

// With maxDriverMb 40, stepping 39 by +5 stops at 40, and stepping 5 by -3 stops at 4, the lower
// bound here. The position clamps at 0.
TEST(StartDialogModel, ArrowsStayInsideTheRange) {
    Fixture f;
    f.scanner.Add(0);
    f.input.maxDriverMb = 40;
    StartDialogModel model = f.Open();
    model.SetBufferText("39");
    model.StepBuffer(5);
    EXPECT_EQ(model.State().bufferText, "40");
    model.SetBufferText("5");
    model.StepBuffer(-3);
    EXPECT_EQ(model.State().bufferText, "4");
    model.StepPosition(-1);
    EXPECT_EQ(model.State().positionText, "0");
}

// 0144 is octal 100 and is accepted. 0x65 is 101, so it is refused with 101 in the message, and
// the field goes back to 100, the last accepted value, which is what Start uses.
TEST(StartDialogModel, TriggerPositionAboveHundredIsRefusedAndReset) {
    Fixture f;
    f.scanner.Add(0);
    f.input.settings.Trigger.TrgControl = 1;
    f.input.settings.Trigger.TrgPosition = 40;
    StartDialogModel model = f.Open();
    EXPECT_FALSE(model.SetPositionText("0144"));  // octal 100
    const auto refused = model.SetPositionText("0x65");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->text, "指定した値は範囲外です！ : 101");
    EXPECT_EQ(model.State().positionText, "100");
    const StartOutcome out = model.Start();
    ASSERT_TRUE(out.choice);
    EXPECT_EQ(int{out.choice->settings.Trigger.TrgPosition}, 100);
}

// Start checks the buffer size before the trigger's data length and hands back a choice only when
// both pass. 0x40 gives a length of 64.
TEST(StartDialogModel, NothingIsHandedBackUntilEveryValueIsAccepted) {
    Fixture f;
    f.scanner.Add(0);
    StartDialogModel model = f.Open();
    model.SetTriggerOn(true);
    model.SetItem(TriggerItem::DataLength, true);
    model.SetLengthText("0");
    StartOutcome out = model.Start();
    EXPECT_FALSE(out.choice);
    ASSERT_TRUE(out.message);
    EXPECT_EQ(out.message->text, "指定のトリガデータ長は不正です。");
    EXPECT_EQ(out.field, StartField::DataLength);
    // A bad buffer size is reported first; the trigger's length is not looked at before.
    model.SetBufferText("1");
    out = model.Start();
    EXPECT_EQ(out.field, StartField::BufferSize);
    model.SetBufferText("64");
    model.SetLengthText("0x40");
    out = model.Start();
    ASSERT_TRUE(out.choice);
    EXPECT_EQ(out.choice->settings.DriverBufferMB, 64);
    EXPECT_EQ(out.choice->settings.Trigger.TrgLength, 64u);
}

// A data-log size of 100000 preselects index 3. Switching to application mode shows the input's
// 256, and index 7 stores 1048576 bytes. Fields left alone, such as DriverBufferMB 32 and the two
// flags at 0, pass through unchanged.
TEST(StartDialogModel, StartCopiesModeLogSizeAndKeepsTheOtherFields) {
    Fixture f;
    f.scanner.Add(0);
    f.input.settings.InferSetupPacket = 0;
    f.input.settings.SenseDataSearch = 0;
    f.input.settings.AppBufferMB = 256;
    f.input.settings.DataLogSize = 100000;
    StartDialogModel model = f.Open();
    EXPECT_EQ(model.State().dataLogSizeIndex, 3u);  // "  64K Byte"
    model.SetApplicationMode(true);
    EXPECT_EQ(model.State().bufferText, "256");
    model.SetFreeRun(true);
    model.SetDataLogSizeIndex(7);
    const StartOutcome out = model.Start();
    ASSERT_TRUE(out.choice);
    const document::MonitorSettings& s = out.choice->settings;
    EXPECT_EQ(int{s.MonitorMode}, 0);
    EXPECT_EQ(int{s.AppMonitor}, 1);
    EXPECT_EQ(int{s.FreeRun}, 1);
    EXPECT_EQ(s.AppBufferMB, 256);
    EXPECT_EQ(s.DriverBufferMB, 32);
    EXPECT_EQ(s.DataLogSize, 1048576u);
    EXPECT_EQ(int{s.InferSetupPacket}, 0);
    EXPECT_EQ(int{s.SenseDataSearch}, 0);
}

// Sizes map to a list index even when they are not in the list: 100000 gives 3, 20 gives 0,
// 2000000 gives 7 and 512 gives 1.
TEST(StartDialogModel, DataLogSizePreselection) {
    EXPECT_EQ(DataLogSizeIndex(100000), 3u);
    EXPECT_EQ(DataLogSizeIndex(20), 0u);
    EXPECT_EQ(DataLogSizeIndex(2000000), 7u);
    EXPECT_EQ(DataLogSizeIndex(512), 1u);
}

// A status code not in the list selects the other entry but stays read-only until that entry is
// chosen again. SetStatusText is therefore ignored and 0x12345678 reaches Start unchanged. Once
// the value is editable, 0xC0000011 typed in is taken. All-errors disables the status list and
// except-errors enables it again.
TEST(StartDialogModel, NamedListEntriesTakeTheirCodeAndOtherMakesTheValueEditable) {
    Fixture f;
    f.scanner.Add(0);
    f.input.settings.Trigger.TrgControl = 1;
    f.input.settings.Trigger.TrgStatusOn = 1;
    f.input.settings.Trigger.TrgStatus = 0x12345678;  // not in the list
    f.input.settings.Trigger.TrgFunctionOn = 1;
    StartDialogModel model = f.Open();
    EXPECT_EQ(model.State().trigger.statusIndex, kOtherStatusIndex);
    EXPECT_FALSE(model.View().statusValueEditable);
    model.SetStatusText("0x1");  // not editable: ignored
    model.ChooseFunction(2);     // the third entry: ABORT_PIPE, URB function 0x0002
    EXPECT_EQ(model.State().trigger.functionText, "0x2");
    EXPECT_FALSE(model.View().functionValueEditable);
    StartOutcome out = model.Start();
    ASSERT_TRUE(out.choice);
    EXPECT_EQ(out.choice->settings.Trigger.TrgStatus, 0x12345678u);
    EXPECT_EQ(out.choice->settings.Trigger.TrgFunction, 0x0002);

    model.ChooseStatus(kOtherStatusIndex);
    EXPECT_TRUE(model.View().statusValueEditable);
    model.SetStatusText("0xC0000011");
    out = model.Start();
    ASSERT_TRUE(out.choice);
    EXPECT_EQ(out.choice->settings.Trigger.TrgStatus, 0xC0000011u);
    model.SetAllErrors(true);
    EXPECT_TRUE(model.View().exceptShown);
    EXPECT_FALSE(model.View().statusListEnabled);
    model.SetExceptErrors(true);
    EXPECT_TRUE(model.View().statusListEnabled);
}

// Empty pieces between colons are skipped, so ::AA:: sets only byte 0 to 0xAA and byte 1 keeps its
// 2. The endpoint text 1FF gives 0xFF.
TEST(StartDialogModel, HexFieldsKeepTheBytesAfterTheLastPiece) {
    Fixture f;
    f.scanner.Add(0);
    f.input.settings.Trigger.TrgSetup = {1, 2, 3, 4, 5, 6, 7, 8};
    StartDialogModel model = f.Open();
    model.SetHexText(HexField::Setup, "::AA::");
    const auto setup = model.HexBytes(HexField::Setup);
    EXPECT_EQ(setup[0], 0xAA);
    EXPECT_EQ(setup[1], 2);
    model.SetHexText(HexField::Endpoint, "1FF");
    EXPECT_EQ(model.HexBytes(HexField::Endpoint)[0], 0xFF);
}

// The set-up variant is opened with no scanner and never scans. Its range runs from 1 to
// maxDriverMb, so 2 MB passes. The flags come out as 2 for auto-save, plus 4 for time-in-name only
// when auto-save is on: input 6 with auto-save off gives 0, and 4 with both on gives 6.
TEST(StartDialogModel, SetupVariantUsesNoDeviceAndStoresTheLogFlags) {
    struct Case {
        std::uint8_t flagsIn;
        bool autoSave, timeInName;
        std::uint8_t flagsOut;
    };
    for (const Case& test : {Case{0, false, false, 0}, Case{2, true, false, 2}, Case{4, true, true, 6},
                             Case{6, false, true, 0}}) {
        Fixture f;
        f.input.variant = StartDialogVariant::BootLogSetup;
        f.input.logFlags = test.flagsIn;
        f.input.maxDriverMb = 512;
        StartDialogModel model(f.input, nullptr);
        model.Open();
        EXPECT_EQ(f.scanner.scans, 0);
        EXPECT_EQ(model.State().startText, "設定");
        EXPECT_EQ(model.State().autoSave, (test.flagsIn & 6) != 0);
        EXPECT_EQ(model.State().bufferLow, 1u);
        EXPECT_EQ(model.State().bufferHigh, 512u);
        EXPECT_FALSE(model.View().devicePartShown);
        EXPECT_FALSE(model.View().driverModeBoxEnabled);
        model.SetAutoSave(test.autoSave);
        model.SetTimeInName(test.timeInName);
        EXPECT_EQ(model.View().timeInNameEnabled, test.autoSave);
        model.SetBufferText("2");
        const StartOutcome out = model.Start();
        ASSERT_TRUE(out.choice);
        EXPECT_EQ(int{out.choice->logFlags}, int{test.flagsOut});
        EXPECT_EQ(out.choice->logFolder, "C:");
        EXPECT_EQ(int{out.choice->settings.MonitorMode}, 1);
        EXPECT_EQ(out.choice->settings.DriverBufferMB, 2);
    }
}

}  // namespace
}  // namespace tenrec::monitoring
