// The monitor start dialog under the offscreen platform, driven without its modal loop: the
// enable rules of the device states, the trigger part shown and hidden, the exclusive trigger
// items, refused values that keep the dialog open, and "START" handing back the settings.
// With TENREC_SHOTS_DIR set, both layouts are also saved there as PNG files.
#include "app/ui/monitoring/monitor_start_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstdlib>

#include "app/monitoring/start_dialog_model.h"
#include "app/ui/navigation/hex_byte_edit.h"
#include "protocol/control_codes.h"
#include "tests/app/monitoring/fake_device_scanner.h"

using tenrec::document::UserMessage;
using tenrec::monitoring::MonitorStartInput;
using tenrec::monitoring::testing::FakeDeviceScanner;
using tenrec::ui::MonitorStartDialog;

namespace {

// Per-test state. Set input and scanner before Open. Members are destroyed in reverse order, so
// the dialog goes before messages and scanner, which its hook and input.scanner point to.
struct Harness {
    FakeDeviceScanner scanner;
    MonitorStartInput input;
    std::vector<UserMessage> messages;
    std::unique_ptr<MonitorStartDialog> dialog;

    // Points the input at the fake scanner, builds a fresh dialog from the input and shows it. The
    // message hook collects each UserMessage the dialog raises, so refusals can be checked without
    // a message box.
    MonitorStartDialog& Open() {
        input.scanner = &scanner;
        dialog = std::make_unique<MonitorStartDialog>(input);
        dialog->SetMessageHook([this](const UserMessage& m) { messages.push_back(m); });
        dialog->show();
        return *dialog;
    }
    // Same lookup as in the stop-dialog test, but on the harness's dialog. A missing name aborts
    // the run.
    template <typename T>
    T* Find(const char* name) {
        T* widget = dialog->findChild<T*>(QString::fromLatin1(name));
        if (widget == nullptr) qFatal("no widget %s", name);
        return widget;
    }
    // bufferSize and position are container widgets, and the checks act on the first QLineEdit
    // found inside each one.
    QLineEdit* BufferEdit() { return Find<QWidget>("bufferSize")->findChild<QLineEdit*>(); }
    QLineEdit* PositionEdit() { return Find<QWidget>("position")->findChild<QLineEdit*>(); }
};

// Clears the field with a real Backspace key press and then types each character, so the edit and
// its checks see the same key events a user would produce.
void TypeInto(QLineEdit* edit, const QString& text) {
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

}  // namespace

class MonitorStartDialogTest : public QObject {
    Q_OBJECT
private slots:
    void noDeviceLeavesOnlyRescanAndCancel() {
        Harness h;
        h.Open();
        QVERIFY(!h.Find<QComboBox>("target")->isEnabled());
        QVERIFY(!h.Find<QPushButton>("start")->isEnabled());
        QVERIFY(!h.Find<QCheckBox>("triggerOn")->isEnabled());
        QVERIFY(!h.Find<QCheckBox>("driverMode")->isEnabled());
        QVERIFY(h.Find<QPushButton>("rescan")->isEnabled());
        QVERIFY(h.Find<QPushButton>("cancel")->isEnabled());
        // TryStart refuses when there is no device to start on.
        QVERIFY(!h.dialog->TryStart());

        // A device plugged in meanwhile is found by the rescan.
        h.scanner.Add(2);
        // The rescan picks up device 2, added after Open, and fills the target list and device
        // texts from it.
        QTest::mouseClick(h.Find<QPushButton>("rescan"), Qt::LeftButton);
        QCOMPARE(h.Find<QComboBox>("target")->currentText(), QStringLiteral("\\\\.\\VAVARUZOD2"));
        QVERIFY(h.Find<QPushButton>("start")->isEnabled());
        QCOMPARE(h.Find<QLineEdit>("deviceText0")->text(), QStringLiteral("Flash"));
    }

    void triggerBoxShowsAndHidesTheTriggerPart() {
        Harness h;
        h.scanner.Add(0);
        h.Open();
        auto* part = h.Find<QGroupBox>("triggerPart");
        QVERIFY(!part->isVisible());
        QVERIFY(!h.Find<QWidget>("position")->isEnabled());
        // The width is taken while the trigger part is hidden, so the check below proves that
        // showing the part widens the dialog.
        const int collapsedWidth = h.dialog->sizeHint().width();
        h.Find<QCheckBox>("triggerOn")->click();
        QVERIFY(part->isVisible());
        QVERIFY(h.Find<QWidget>("position")->isEnabled());
        QVERIFY(h.dialog->sizeHint().width() > collapsedWidth);
        h.Find<QCheckBox>("triggerOn")->click();
        QVERIFY(!part->isVisible());
    }

    void checkingAnItemUnchecksItsPartnersAndEnablesItsInputs() {
        Harness h;
        h.scanner.Add(0);
        // Nonzero TrgControl opens with the trigger part on. TrgDirection 3 and TrgSetupOn 1
        // preselect items 2 and 4 together.
        h.input.settings.Trigger.TrgControl = 1;
        h.input.settings.Trigger.TrgDirection = 3;
        h.input.settings.Trigger.TrgSetupOn = 1;
        h.Open();
        auto* direction = h.Find<QCheckBox>("item2");
        auto* endpoint = h.Find<QCheckBox>("item3");
        auto* setup = h.Find<QCheckBox>("item4");
        QVERIFY(direction->isChecked() && setup->isChecked());
        QVERIFY(h.Find<QComboBox>("direction")->isEnabled());
        QVERIFY(!h.Find<QWidget>("endpoint")->isEnabled());
        // Checking item 3 unchecks both of its partners and swaps which inputs are enabled.
        endpoint->click();
        QVERIFY(endpoint->isChecked());
        QVERIFY(!direction->isChecked());
        QVERIFY(!setup->isChecked());
        QVERIFY(h.Find<QWidget>("endpoint")->isEnabled());
        QVERIFY(!h.Find<QComboBox>("direction")->isEnabled());
        QVERIFY(!h.Find<QWidget>("setup")->isEnabled());
    }

    void exceptBoxFollowsEveryErrorStatusAndTheStatusList() {
        Harness h;
        h.scanner.Add(0);
        h.input.settings.Trigger.TrgControl = 1;
        h.Open();
        // Item 5 enables the status list. The except box is hidden until all errors is checked.
        h.Find<QCheckBox>("item5")->click();  // URB status
        auto* all = h.Find<QCheckBox>("allErrors");
        auto* except = h.Find<QCheckBox>("exceptErrors");
        QVERIFY(h.Find<QComboBox>("status")->isEnabled());
        QVERIFY(!except->isVisible());
        all->click();
        QVERIFY(except->isVisible());
        QVERIFY(!h.Find<QComboBox>("status")->isEnabled());
        except->click();
        QVERIFY(h.Find<QComboBox>("status")->isEnabled());
        // The value is editable only with "other status..." chosen.
        QVERIFY(h.Find<QLineEdit>("statusValue")->isReadOnly());
        // Index 63 is the "other status..." entry, the only one that makes the value field
        // editable.
        h.Find<QComboBox>("status")->setCurrentIndex(63);
        QVERIFY(!h.Find<QLineEdit>("statusValue")->isReadOnly());
    }

    void loggingDeviceEndsItsLoggingWithoutABufferCheck() {
        Harness h;
        h.scanner.Add(0);
        // Device 1 carries the boot-log flag with a 2 MB driver buffer, and deviceIndex 1
        // preselects it. The start button then ends that device's logging.
        h.scanner.Add(1, tenrec::protocol::MONITOR_FLAG_BIT_BOOT_LOG, 2u << 20);  // 2 MB: below the range
        h.input.deviceIndex = 1;
        h.Open();
        QCOMPARE(h.Find<QPushButton>("start")->text(), QStringLiteral("モニタ終了"));
        QVERIFY(h.Find<QPushButton>("start")->isEnabled());
        QVERIFY(!h.Find<QWidget>("bufferSize")->isEnabled());
        QVERIFY(!h.Find<QCheckBox>("triggerOn")->isEnabled());
        QVERIFY(h.Find<QLabel>("infoLine")
                    ->text()
                    .startsWith(QStringLiteral("デバイス接続時ロギングモードで動作中です。")));
        // Although 2 MB is below the accepted range, TryStart succeeds with no message. The choice
        // carries MonitorMode 3 and the device's own 2 MB rather than the typed size.
        QVERIFY(h.dialog->TryStart());
        QVERIFY(h.messages.empty());
        const auto& choice = *h.dialog->Choice();
        QVERIFY(choice.loggingDeviceChosen);
        QCOMPARE(int{choice.settings.MonitorMode}, 3);
        QCOMPARE(int{choice.settings.DriverBufferMB}, 2);
        QCOMPARE(choice.devicePath, std::string("\\\\.\\VAVARUZOD1"));
    }

    void selectingAnotherDeviceForgetsTheLoggingDevice() {
        Harness h;
        h.scanner.Add(0, tenrec::protocol::MONITOR_FLAG_BIT_BOOT_LOG, 8u << 20);
        h.scanner.Add(1);
        h.Open();
        QCOMPARE(h.Find<QPushButton>("start")->text(), QStringLiteral("モニタ終了"));
        // Switching to the plain device 1 allows the trigger part. Going back to the logging
        // device 0 hides it, and going to device 1 again restores the start text, mode 1 and the
        // default 32 MB buffer.
        h.Find<QComboBox>("target")->setCurrentIndex(1);
        h.Find<QCheckBox>("triggerOn")->click();
        QVERIFY(h.Find<QGroupBox>("triggerPart")->isVisible());
        h.Find<QComboBox>("target")->setCurrentIndex(0);
        QVERIFY(!h.Find<QGroupBox>("triggerPart")->isVisible());
        h.Find<QComboBox>("target")->setCurrentIndex(1);
        QCOMPARE(h.Find<QPushButton>("start")->text(), QStringLiteral("モニタ開始"));
        QVERIFY(h.Find<QWidget>("bufferSize")->isEnabled());
        QVERIFY(h.dialog->TryStart());
        QVERIFY(!h.dialog->Choice()->loggingDeviceChosen);
        QCOMPARE(int{h.dialog->Choice()->settings.MonitorMode}, 1);
        QCOMPARE(int{h.dialog->Choice()->settings.DriverBufferMB}, 32);
    }

    void removedDeviceCannotStart() {
        Harness h;
        // A device flagged as removed disables start and its texts, and the info line explains
        // why.
        h.scanner.Add(0, tenrec::protocol::MONITOR_FLAG_BIT_REMOVE_DEVICE);
        h.Open();
        QVERIFY(!h.Find<QPushButton>("start")->isEnabled());
        QVERIFY(!h.Find<QLineEdit>("deviceText0")->isEnabled());
        QVERIFY(h.Find<QLabel>("infoLine")->text().startsWith(QStringLiteral("選択したデバイスは")));
    }

    void bufferSizeOutOfRangeKeepsTheDialogOpen() {
        Harness h;
        h.scanner.Add(0);
        h.input.maxDriverMb = 64;
        h.Open();
        // With maxDriverMb 64, "0x80" is read as hex 128, which is out of range. The refusal names
        // 128 MB, puts the field back to 32 and leaves Choice empty.
        TypeInto(h.BufferEdit(), QStringLiteral("0x80"));
        QVERIFY(!h.dialog->TryStart());
        QCOMPARE(h.messages.size(), std::size_t{1});
        QCOMPARE(QString::fromStdString(h.messages[0].text),
                 QStringLiteral("指定したサイズは不正です（正しくないか、範囲外です） : 128 MB"));
        QCOMPARE(h.BufferEdit()->text(), QStringLiteral("32"));
        QVERIFY(!h.dialog->Choice());
        // A leading zero is read as octal, so "010" becomes 8 MB, which is within range.
        TypeInto(h.BufferEdit(), QStringLiteral("010"));
        QVERIFY(h.dialog->TryStart());
        QCOMPARE(int{h.dialog->Choice()->settings.DriverBufferMB}, 8);
    }

    void modeBoxesSwitchTheBufferShown() {
        Harness h;
        h.scanner.Add(0);
        h.Open();
        QCOMPARE(h.BufferEdit()->text(), QStringLiteral("32"));
        // Application mode and driver mode exclude each other, and each keeps its own buffer
        // value: 128 for application mode, 32 for driver mode.
        h.Find<QCheckBox>("appMode")->click();
        QVERIFY(!h.Find<QCheckBox>("driverMode")->isChecked());
        QCOMPARE(h.BufferEdit()->text(), QStringLiteral("128"));
        h.Find<QCheckBox>("appMode")->click();
        QVERIFY(h.Find<QCheckBox>("driverMode")->isChecked());
        QCOMPARE(h.BufferEdit()->text(), QStringLiteral("32"));
    }

    void positionAboveHundredIsRefusedAtOnce() {
        Harness h;
        h.scanner.Add(0);
        h.input.settings.Trigger.TrgControl = 1;
        h.input.settings.Trigger.TrgPosition = 40;
        h.Open();
        // The position is checked per keystroke. When the "0" turns "15" into 150 it is refused at
        // once, a message names 150, and the field keeps "15".
        TypeInto(h.PositionEdit(), QStringLiteral("150"));
        QVERIFY(!h.messages.empty());
        QCOMPARE(QString::fromStdString(h.messages.back().text),
                 QStringLiteral("指定した値は範囲外です！ : 150"));
        QCOMPARE(h.PositionEdit()->text(), QStringLiteral("15"));
    }

    void startEncodesTheTypedPatternAndGroup() {
        Harness h;
        h.scanner.Add(0);
        h.Open();
        h.Find<QCheckBox>("triggerOn")->click();
        h.Find<QCheckBox>("item1")->click();  // data pattern
        // Index 1 selects a two-byte pattern, so the typed "55aa" fills TrgPattern[0] with 0x55
        // and TrgPattern[1] with 0xAA.
        h.Find<QComboBox>("patternLength")->setCurrentIndex(1);
        auto* pattern = h.Find<tenrec::ui::HexByteEdit>("pattern");
        pattern->setFocus();
        QTest::keyClicks(pattern, QStringLiteral("55aa"));
        h.Find<QComboBox>("group")->setCurrentIndex(4);
        QVERIFY(h.dialog->TryStart());
        const auto& trigger = h.dialog->Choice()->settings.Trigger;
        QCOMPARE(int{trigger.TrgControl}, 0x41);
        QCOMPARE(int{trigger.TrgPatternOn}, 1);
        QCOMPARE(int{trigger.TrgPatternLength}, 2);
        QCOMPARE(int{trigger.TrgPattern[0]}, 0x55);
        QCOMPARE(int{trigger.TrgPattern[1]}, 0xAA);
        // A successful TryStart also accepts the dialog.
        QCOMPARE(h.dialog->result(), int{QDialog::Accepted});
    }

    void setupVariantHidesTheDevicePart() {
        Harness h;
        // The setup variant hides device selection and never scans, as the zero scans count
        // confirms. The log flags and folder come from input and return in the choice, with
        // timeInName added by the click to give 6.
        h.input.variant = tenrec::monitoring::StartDialogVariant::BootLogSetup;
        h.input.logFlags = tenrec::monitoring::kLogFlagAutoSave;
        h.input.logFolder = "C:\\logs";
        h.Open();
        QCOMPARE(h.dialog->windowTitle(), QStringLiteral("デバイス起動時ログモードの設定"));
        QCOMPARE(h.Find<QPushButton>("start")->text(), QStringLiteral("設定"));
        QVERIFY(!h.Find<QComboBox>("target")->isVisible());
        QVERIFY(!h.Find<QCheckBox>("appMode")->isVisible());
        QVERIFY(!h.Find<QCheckBox>("driverMode")->isEnabled());
        QVERIFY(h.Find<QCheckBox>("timeInName")->isEnabled());
        QCOMPARE(h.scanner.scans, 0);
        h.Find<QCheckBox>("timeInName")->click();
        QVERIFY(h.dialog->TryStart());
        QCOMPARE(int{h.dialog->Choice()->logFlags}, 6);
        QCOMPARE(h.dialog->Choice()->logFolder, std::string("C:\\logs"));
    }

    void longDeviceTextsShowWhole() {
        // A serial number of 48 characters makes a long instance ID; the short texts of the
        // next device leave the fields as wide as they became.
        const std::u16string serial = u"SN0123456789ABCDEF0123456789ABCDEF0123456789ABCD";
        const std::u16string instance = u"USB\\VID_0781&PID_5567\\" + serial;
        Harness h;
        h.scanner.Add(0, 0, 0, u"USB Mass Storage Device");
        h.scanner.probes[0].info.texts.instanceId = instance;
        h.scanner.Add(1, 0, 0, u"USB Input Device");
        h.Open();
        // Waiting for exposure gives the fields real geometry and font metrics before any caret
        // position is measured.
        QVERIFY(QTest::qWaitForWindowExposed(h.dialog.get()));
        QLineEdit* field = h.Find<QLineEdit>("deviceText4");
        // Moves the caret to the end, repaints so the field scrolls, and tests whether a point 4
        // pixels inside the left edge still maps to character 0. It then returns the caret home,
        // leaving the field as it was.
        const auto wholeTextShown = [field] {
            // With the caret at the end, the first character is still at the field's left edge.
            // (The field scrolls its text when it paints.)
            field->end(false);
            field->repaint();
            const QPoint left(field->contentsRect().left() + 4, field->height() / 2);
            const bool shown = field->cursorPositionAt(left) == 0;
            field->home(false);
            field->repaint();
            return shown;
        };
        QCOMPARE(field->text(), QString::fromStdU16String(instance));
        QCOMPARE(field->toolTip(), field->text());
        // The filled field starts with its caret at 0, so the start of a long text is what shows.
        QCOMPARE(field->cursorPosition(), 0);
        QVERIFY(wholeTextShown());
        if (const char* dir = std::getenv("TENREC_SHOTS_DIR")) {
            QTest::qWait(50);
            QVERIFY(h.dialog->grab().save(QString::fromLocal8Bit(dir) +
                                          QStringLiteral("/start_long_instance.png")));
        }
        // The width reached with the long text must stay the same after switching to the device
        // with shorter texts.
        const int width = field->width();
        h.Find<QComboBox>("target")->setCurrentIndex(1);
        QCOMPARE(field->toolTip(), field->text());
        QCOMPARE(field->width(), width);
    }

    void grabBothLayouts() {
        const char* dir = std::getenv("TENREC_SHOTS_DIR");
        // This test only produces pictures, so it is skipped without a target folder.
        if (dir == nullptr) QSKIP("TENREC_SHOTS_DIR not set");
        Harness h;
        h.scanner.Add(0, 0, 0, u"USB Mass Storage Device");
        h.scanner.probes[0].info.texts.deviceText = u"Cruzer Blade";
        h.scanner.probes[0].info.texts.compatibleId = u"USB\\Class_08&SubClass_06&Prot_50";
        h.scanner.probes[0].info.texts.instanceId = u"4C530001230517111350";
        h.scanner.Add(3, tenrec::protocol::MONITOR_FLAG_BIT_BOOT_LOG, 16u << 20, u"USB Input Device");
        h.Open();
        const QString base = QString::fromLocal8Bit(dir);
        // The short wait lets queued layout and paint events run, so each grab shows the finished
        // layout.
        QTest::qWait(50);
        QVERIFY(h.dialog->grab().save(base + QStringLiteral("/start_collapsed.png")));
        h.Find<QCheckBox>("triggerOn")->click();
        h.Find<QCheckBox>("item1")->click();
        h.Find<QCheckBox>("item5")->click();
        h.Find<QCheckBox>("allErrors")->click();
        h.Find<QComboBox>("patternLength")->setCurrentIndex(3);
        QTest::qWait(50);
        QVERIFY(h.dialog->grab().save(base + QStringLiteral("/start_full.png")));
        // Device 3 carries the boot-log flag, so this picture shows the logging-device layout.
        h.Find<QComboBox>("target")->setCurrentIndex(1);
        QTest::qWait(50);
        QVERIFY(h.dialog->grab().save(base + QStringLiteral("/start_logging_device.png")));

        // A harness with no devices gives the layout with only rescan and cancel.
        Harness none;
        none.Open();
        QTest::qWait(50);
        QVERIFY(none.dialog->grab().save(base + QStringLiteral("/start_no_device.png")));

        Harness s;
        s.input.variant = tenrec::monitoring::StartDialogVariant::BootLogSetup;
        s.input.logFlags = tenrec::monitoring::kLogFlagAutoSave;
        s.Open();
        QTest::qWait(50);
        QVERIFY(s.dialog->grab().save(base + QStringLiteral("/setup_collapsed.png")));
    }
};

// Runs each private slot of MonitorStartDialogTest as a test, and the .moc include compiles the
// Q_OBJECT class declared in this .cpp.
QTEST_MAIN(MonitorStartDialogTest)
#include "monitor_start_dialog_test.moc"
