// The settings dialog under the offscreen platform: the CSV boxes and number, the logging box
// and its set-up button, a refused CSV number, the set-up writing the driver's key (and shown
// again after a refused size), and the command's outcome: 64208 only after DriverStartRun was
// written, and whether the loaded capture is analysed again.
// With TENREC_SHOTS_DIR set, the dialog is also saved there as a PNG file.
#include "app/ui/monitoring/settings_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "app/frame/command_ids.h"
#include "app/frame/recent_files.h"
#include "app/frame/startup_config.h"
#include "app/ui/frame/main_frame.h"
#include "protocol/registry_values.h"
#include "tests/app/monitoring/settings_fake_key.h"
#include "tests/support/record_file_builder.h"

using tenrec::document::UserMessage;
using tenrec::monitoring::MonitorStartChoice;
using tenrec::monitoring::MonitorStartInput;
using tenrec::monitoring::test::FakeDriverKey;
using tenrec::ui::DlgSetting;
using tenrec::ui::SettingsDialogEnvironment;

namespace {

// The text of the one message expected after DriverStartRun has been written.
constexpr const char* kRestart = "設定を反映させるために、PC を再起動してください。";

// Wires a fake driver key and a dialog environment that records every message and every set-up
// call. The dialog is owned here, so it goes away together with the harness.
struct Harness {
    FakeDriverKey key;
    tenrec::document::CaptureInfo info;
    SettingsDialogEnvironment env;
    std::vector<UserMessage> messages;
    std::vector<MonitorStartInput> setups;
    // What each set-up returns; none cancels.
    std::function<std::optional<MonitorStartChoice>(const MonitorStartInput&)> setupAnswer;
    std::unique_ptr<DlgSetting> dialog;

    Harness() {
        // DriverStartRun starts at 0 in every test. The tests that need another value set it
        // before opening the dialog.
        key.SetDword("DriverStartRun", 0);
        env.driverKey = &key;
        env.showMessage = [this](const UserMessage& m) { messages.push_back(m); };
        // Each set-up input is recorded before it is answered, so the tests can count the rounds
        // and see the sizes the dialog passed in.
        env.runSetup = [this](QWidget*, const MonitorStartInput& input) -> std::optional<MonitorStartChoice> {
            setups.push_back(input);
            if (!setupAnswer) return std::nullopt;
            return setupAnswer(input);
        };
    }
    // Builds the dialog input from info and the given start-run value, together with info's
    // monitor settings, the key and the environment. The dialog is shown so that visibility and
    // focus behave as on screen.
    DlgSetting& Open(std::uint32_t startRun = 0) {
        dialog = std::make_unique<DlgSetting>(tenrec::monitoring::SettingsInputOf(info, startRun),
                                              info.settings.Monitor, key, env, nullptr);
        dialog->show();
        return *dialog;
    }
    template <typename T>
    T* Find(const char* name) {
        T* widget = dialog->findChild<T*>(QString::fromLatin1(name));
        // A wrong widget name aborts the whole run here instead of dereferencing a null pointer
        // later.
        if (widget == nullptr) qFatal("no widget %s", name);
        return widget;
    }
};

// Echoes the input's settings, log folder and log flags back as the choice. A test then changes
// only the field it is about.
MonitorStartChoice Unchanged(const MonitorStartInput& input) {
    MonitorStartChoice choice;
    choice.settings = input.settings;
    choice.logFolder = input.logFolder;
    choice.logFlags = input.logFlags;
    return choice;
}

// Presses a button of the modal dialog once it runs.
void WhenModal(std::function<void(QWidget*)> action) {
    // The shot is queued before the dialog's exec starts, so it runs inside the modal loop. It
    // fails hard if no modal dialog is open by then.
    QTimer::singleShot(0, [action = std::move(action)] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr) qFatal("no modal dialog");
        action(modal);
    });
}

void Click(QWidget* dialog, const char* name) {
    // Any QAbstractButton matches, check boxes included, so clicking toggles the named box.
    auto* widget = dialog->findChild<QAbstractButton*>(QString::fromLatin1(name));
    if (widget == nullptr) qFatal("no button %s", name);
    QTest::mouseClick(widget, Qt::LeftButton);
}

}  // namespace

class SettingsDialogTest : public QObject {
    Q_OBJECT
private slots:
    // User mode with limit 500 enables the number field and shows 500. Ticking Default disables it
    // and shows 31. Max unticks Default and keeps the field disabled, and unticking Max enables
    // the field again.
    void csvBoxesExcludeEachOther() {
        Harness h;
        h.info.csv = {tenrec::document::kCsvModeUser, 500};
        h.Open();
        QLineEdit* number = h.Find<QLineEdit>("csvNumber");
        QVERIFY(number->isEnabled());
        QCOMPARE(number->text(), QStringLiteral("500"));
        QTest::mouseClick(h.Find<QCheckBox>("csvDefault"), Qt::LeftButton);
        QVERIFY(!number->isEnabled());
        QCOMPARE(number->text(), QStringLiteral("31"));
        QTest::mouseClick(h.Find<QCheckBox>("csvMax"), Qt::LeftButton);
        QVERIFY(!h.Find<QCheckBox>("csvDefault")->isChecked());
        QVERIFY(!number->isEnabled());
        QTest::mouseClick(h.Find<QCheckBox>("csvMax"), Qt::LeftButton);
        QVERIFY(number->isEnabled());
    }

    // "12x" is refused with one message, and the dialog stays open with no accepted value. "0x40"
    // is read as hexadecimal, so the accepted limit is 64.
    void csvNumberThatIsNoNumberKeepsTheDialogOpen() {
        Harness h;
        h.info.csv = {tenrec::document::kCsvModeUser, 500};
        h.Open();
        QLineEdit* number = h.Find<QLineEdit>("csvNumber");
        number->selectAll();
        QTest::keyClicks(number, QStringLiteral("12x"));
        QVERIFY(!h.dialog->TryAccept());
        QCOMPARE(h.messages.size(), std::size_t{1});
        QVERIFY(h.dialog->isVisible());
        QVERIFY(!h.dialog->Accepted());
        number->selectAll();
        QTest::keyClicks(number, QStringLiteral("0x40"));
        QVERIFY(h.dialog->TryAccept());
        QCOMPARE(h.dialog->Accepted()->csv.limit, 64u);
    }

    // The set-up button follows the logging box: it is off, on after one click, and off again
    // after the second click.
    void loggingBoxEnablesTheSetup() {
        Harness h;
        h.Open();
        QPushButton* setup = h.Find<QPushButton>("bootLogSetup");
        QVERIFY(!setup->isEnabled());
        QTest::mouseClick(h.Find<QCheckBox>("bootLog"), Qt::LeftButton);
        QVERIFY(setup->isEnabled());
        QTest::mouseClick(h.Find<QCheckBox>("bootLog"), Qt::LeftButton);
        QVERIFY(!setup->isEnabled());
    }

    // The dialog is opened with start run 1, and the set-up answers 32 MB with flags 2 | 4. The
    // key gets DefaultMonitorSize = 32 << 20 = 33554432 bytes at once. The model's start-run value
    // becomes 0x7, the start value 1 together with the flags 2 | 4.
    void setupWritesTheKeyAndTheFileBits() {
        Harness h;
        h.setupAnswer = [](const MonitorStartInput& input) {
            MonitorStartChoice choice = Unchanged(input);
            choice.settings.DriverBufferMB = 32;
            choice.logFolder = "/srv/logs";
            choice.logFlags = 2 | 4;
            return choice;
        };
        h.Open(1);
        QTest::mouseClick(h.Find<QPushButton>("bootLogSetup"), Qt::LeftButton);
        QCOMPARE(h.setups.size(), std::size_t{1});
        QCOMPARE(int{h.setups[0].settings.DriverBufferMB}, 16);  // the driver's default
        QCOMPARE(h.key.Dword("DefaultMonitorSize"), 32u << 20);
        QVERIFY(h.messages.empty());
        QCOMPARE(h.dialog->Model().State().driverStartRun, 0x7u);
        // The start-up value itself waits for OK.
        QCOMPARE(h.key.Dword("DriverStartRun"), 0u);
    }

    // The first answer of 1 MB is refused with one message, and the set-up is shown again with 2
    // MB as its input. The unchanged answer then writes 2 << 20 = 2097152 bytes.
    void refusedSizeShowsTheSetupAgain() {
        Harness h;
        h.setupAnswer = [&h](const MonitorStartInput& input) {
            MonitorStartChoice choice = Unchanged(input);
            if (h.setups.size() == 1) choice.settings.DriverBufferMB = 1;
            return choice;
        };
        h.Open(1);
        QTest::mouseClick(h.Find<QPushButton>("bootLogSetup"), Qt::LeftButton);
        QCOMPARE(h.setups.size(), std::size_t{2});
        QCOMPARE(h.messages.size(), std::size_t{1});
        QCOMPARE(int{h.setups[1].settings.DriverBufferMB}, 2);
        QCOMPARE(h.key.Dword("DefaultMonitorSize"), 2u << 20);
    }

    // Ticking the logging box and pressing OK writes DriverStartRun = 1 and shows only the restart
    // message. The command returns false, since no analysis option changed.
    void commandWritesStartUpValueThen64208() {
        Harness h;
        WhenModal([](QWidget* dialog) {
            Click(dialog, "bootLog");
            Click(dialog, "ok");
        });
        QVERIFY(!tenrec::ui::RunSettingsDialog(nullptr, h.info, h.env));
        QCOMPARE(h.key.Dword("DriverStartRun"), 1u);
        QCOMPARE(h.messages.size(), std::size_t{1});
        QCOMPARE(QString::fromStdString(h.messages[0].text), QString::fromUtf8(kRestart));
    }

    // The fake key fails the DriverStartRun write. The only message is then the error box, whose
    // text names the value; the restart message is not shown.
    void failedWriteShowsTheErrorBoxAndNo64208() {
        Harness h;
        h.key.failWriteOf = "DriverStartRun";
        WhenModal([](QWidget* dialog) {
            Click(dialog, "bootLog");
            Click(dialog, "ok");
        });
        QVERIFY(!tenrec::ui::RunSettingsDialog(nullptr, h.info, h.env));
        QCOMPARE(h.messages.size(), std::size_t{1});
        QCOMPARE(QString::fromStdString(h.messages[0].title), QStringLiteral("ErrorInfomation"));
        QVERIFY(QString::fromStdString(h.messages[0].text).contains(QStringLiteral("DriverStartRun")));
    }

    // The set-up writes LogPath into the key at once, and the cancel afterwards leaves it there.
    // DriverStartRun keeps its earlier 1, because that value is only written on OK.
    void cancelAfterSetupKeepsParametersButNotTheStartUpValue() {
        Harness h;
        h.key.SetDword("DriverStartRun", 1);
        h.setupAnswer = [](const MonitorStartInput& input) {
            MonitorStartChoice choice = Unchanged(input);
            choice.logFlags = 2;
            return choice;
        };
        WhenModal([](QWidget* dialog) {
            Click(dialog, "bootLogSetup");
            QMetaObject::invokeMethod(dialog, "reject");
        });
        QVERIFY(!tenrec::ui::RunSettingsDialog(nullptr, h.info, h.env));
        QCOMPARE(h.key.Dword("DriverStartRun"), 1u);
        QVERIFY(h.key.values.count("LogPath") == 1);
        QVERIFY(h.messages.empty());
    }

    // Toggling InferSetupPacket makes the command return true (analyse again) and writes nothing
    // to the driver key. A second run accepted unchanged returns false.
    void changedOptionAsksForANewAnalysis() {
        Harness h;
        h.info.settings.Monitor.InferSetupPacket = 0;
        WhenModal([](QWidget* dialog) {
            Click(dialog, "inferSetup");
            Click(dialog, "ok");
        });
        QVERIFY(tenrec::ui::RunSettingsDialog(nullptr, h.info, h.env));
        QCOMPARE(int{h.info.settings.Monitor.InferSetupPacket}, 1);
        QVERIFY(h.key.writes.empty());
        QVERIFY(h.messages.empty());

        // Accepting unchanged: nothing to analyse, nothing written or shown.
        WhenModal([](QWidget* dialog) { Click(dialog, "ok"); });
        QVERIFY(!tenrec::ui::RunSettingsDialog(nullptr, h.info, h.env));
        QVERIFY(h.key.writes.empty());
        QVERIFY(h.messages.empty());
    }

    void settingsCommandAnalysesTheLoadedCaptureAgainOnlyForChangedOptions() {
        // A registry of its own: the window's dialog reads and writes the driver's key there.
        namespace fs = std::filesystem;
        // mkdtemp replaces the XXXXXX with a unique name and creates the folder. The inner block
        // below destroys the window before the variable is unset and the folder removed.
        std::string pattern = (fs::temp_directory_path() / "tenrec-settings-frame-XXXXXX").string();
        const fs::path root = ::mkdtemp(pattern.data());
        ::setenv("TENREC_REGISTRY_DIR", (root / "registry").c_str(), 1);
        fs::create_directories(root / "private");
        {
            tenrec::frame::StartupConfig config;
            config.tempFolder = root / "private";
            config.tempCaptureFile = root / "private" / "test.ZBu";
            tenrec::frame::RecentFiles recent;
            std::vector<UserMessage> messages;
            tenrec::ui::MainFrame frame(config, recent);
            frame.SetMessagePresenter([&messages](const UserMessage& m) {
                messages.push_back(m);
                return false;
            });
            frame.show();

            tenrec::document::CaptureInfo info;
            tenrec::test_support::StreamBuilder stream;
            const auto urb = tenrec::test_support::PlainUrb(128);
            // Four request and completion pairs give the 8 rows checked at the end.
            for (std::uint32_t seq = 1; seq <= 4; ++seq) {
                stream.Request(seq, urb);
                stream.Completion(seq, urb, tenrec::test_support::CountingBytes(8));
            }
            const tenrec::test_support::TempCaptureFile file(
                tenrec::test_support::CaptureFileBytes(info, stream.Bytes()));
            QVERIFY(frame.OpenCaptureFile(file.Path()));
            // Row 0 being selected marks the end of the first analysis.
            QTRY_COMPARE_WITH_TIMEOUT(frame.CurrentPacket().row, std::optional<std::uint32_t>(0), 20000);
            const bool inferBefore = frame.Document().Info().settings.Monitor.InferSetupPacket != 0;

            // OK without changes: the selection stays on row 0 right after the command, since
            // nothing is analysed again.
            WhenModal([](QWidget* dialog) { Click(dialog, "ok"); });
            frame.ExecuteCommand(tenrec::frame::CommandId::Settings);
            QCOMPARE(frame.CurrentPacket().row, std::optional<std::uint32_t>(0));  // no new analysis

            WhenModal([](QWidget* dialog) {
                Click(dialog, "inferSetup");
                Click(dialog, "ok");
            });
            frame.ExecuteCommand(tenrec::frame::CommandId::Settings);
            QCOMPARE(frame.Document().Info().settings.Monitor.InferSetupPacket != 0, !inferBefore);
            // The index is rebuilt: the selection goes with the old rows and row 0 comes back after it.
            QCOMPARE(frame.CurrentPacket().row, std::optional<std::uint32_t>());
            // Row 0 returning marks the end of the new analysis. The row count is unchanged,
            // because only the option changed, not the data.
            QTRY_COMPARE_WITH_TIMEOUT(frame.CurrentPacket().row, std::optional<std::uint32_t>(0), 20000);
            QCOMPARE(frame.Document().RowCount(), 8u);
            QVERIFY(messages.empty());
        }
        ::unsetenv("TENREC_REGISTRY_DIR");
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // Fills the dialog with non-default values so that the picture shows the enabled CSV number
    // and the logging parts.
    void shot() {
        const char* dir = std::getenv("TENREC_SHOTS_DIR");
        if (dir == nullptr) QSKIP("TENREC_SHOTS_DIR not set");
        Harness h;
        h.info.settings.Monitor.InferSetupPacket = 1;
        h.info.csv = {tenrec::document::kCsvModeUser, 2048};
        h.Open(1);
        h.dialog->adjustSize();
        QVERIFY(h.dialog->grab().save(QString::fromUtf8(dir) + QStringLiteral("/settings_dialog.png")));
    }
};

QTEST_MAIN(SettingsDialogTest)
#include "settings_dialog_test.moc"
