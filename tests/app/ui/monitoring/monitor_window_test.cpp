// Monitoring from the main window against usbsim as a real process: the start dialog (the real
// one, or the test's choice in its place), live rows, stop, the save, the analysis and row 0
// selected; pause; a device removed during the run. Waits end on their conditions.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/document/document_messages.h"
#include "app/engine/device_scan.h"
#include "app/engine/run_messages.h"
#include "app/frame/command_ids.h"
#include "app/frame/recent_files.h"
#include "app/frame/startup_config.h"
#include "app/monitoring/start_dialog_model.h"
#include "app/ui/frame/main_frame.h"
#include "app/ui/monitoring/boot_log_stop_dialog.h"
#include "app/ui/monitoring/monitor_commands.h"
#include "app/ui/monitoring/monitor_start_dialog.h"
#include "app/ui/packet_list/packet_list_view.h"
#include "platform/registry/registry.h"
#include "protocol/control_codes.h"
#include "protocol/registry_values.h"
#include "protocol/trigger_block.h"
#include "usbsim_process.h"

using tenrec::document::UserMessage;
using tenrec::frame::CommandId;
using tenrec::ui::MainFrame;

namespace {

constexpr int kWaitMs = 30000;  // a failure guard only; the waits end on their conditions

// Starts from the default monitor settings and sets only the mode, the AppMonitor flag that
// mirrors it, the free-run flag, and both buffer sizes, which are 8 MB whatever the mode. For
// example, Settings(true, false) gives application mode with AppMonitor 1 and FreeRun 0.
tenrec::document::MonitorSettings Settings(bool applicationMode, bool freeRun) {
    tenrec::document::MonitorSettings s = tenrec::document::DefaultMonitorSettings();
    s.MonitorMode =
        applicationMode ? tenrec::document::kMonitorModeApplication : tenrec::document::kMonitorModeDriver;
    s.AppMonitor = applicationMode ? 1 : 0;
    s.FreeRun = freeRun ? 1 : 0;
    s.AppBufferMB = 8;
    s.DriverBufferMB = 8;
    return s;
}

// Reads how many bytes the driver has taken in so far, from the status of control device 0. It
// returns 0 when the device cannot be opened or the query fails, so a wait that polls it simply
// keeps polling.
std::uint32_t DriverBytes() {
    const tenrec::win32::FileHandle device =
        tenrec::engine::OpenControlDevice(tenrec::engine::ControlDevicePath(0));
    tenrec::protocol::MonitorStatus status{};
    if (!device || !tenrec::engine::QueryMonitorStatus(device, status)) return 0;
    return status.dwMonitorLength;
}

}  // namespace

// Each slot runs against its own usbsim process and main window: init builds them through
// StartWindow and cleanup tears them down, so no state passes from one slot to the next.
class MonitorWindowTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void applicationModeFromTheStartDialogShowsLiveRowsThenTheSavedCapture();
    void everyModeStopsSavesAndSelectsRowZero_data();
    void everyModeStopsSavesAndSelectsRowZero();
    void pauseIsACheckedCommandWhileMonitoring();
    void nothingCanBeStoppedWhileTheStartDialogIsOpen();
    void aTriggerBlinksTheStatusTextAt350Ms();
    void aRemovedDeviceReports902AndTheCaptureIsSaved();
    void endingConnectionLoggingFromTheMenuOpensTheLog();
    void startOnADeviceLoggingFromConnectionEndsThatLoggingAndOpensIt();

private:
    // Replaces both the window and the simulator, so a slot that needs other usbsim arguments or
    // connection logging can call it again after init has run.
    void StartWindow(const std::vector<std::string>& usbsimArgs, bool connectionLogging);
    void OpenMenuOf(CommandId id);
    void ExpectConnectionLogOpened();
    void UseChoice(const tenrec::document::MonitorSettings& settings);
    void StopAndWaitForRowZero();
    // Exact text comparison against every message the window has presented during this slot.
    [[nodiscard]] bool Shown(std::string_view text) const;
    QAction* Action(CommandId id) { return m_frame->CommandAction(id); }

    std::filesystem::path m_tempFolder;
    tenrec::frame::StartupConfig m_config;
    tenrec::frame::RecentFiles m_recent;
    // Every message the frame presents lands here instead of in a box, so the slots can assert on
    // the texts and a message never blocks a run.
    std::vector<UserMessage> m_messages;
    // Declared before m_frame, but cleanup and StartWindow still reset the frame first, so the
    // window never outlives the process it talks to.
    std::unique_ptr<tenrec::usbsim::test::UsbsimProcess> m_usbsim;
    std::unique_ptr<MainFrame> m_frame;
};

// The default set-up plugs one mass-storage device at rate=400, which gives the live-row waits
// their traffic.
void MonitorWindowTest::init() { StartWindow({"--plug", "msc:rate=400"}, false); }

void MonitorWindowTest::StartWindow(const std::vector<std::string>& usbsimArgs, bool connectionLogging) {
    // The old window goes first, while its simulator still runs; then the new process replaces the
    // old one.
    m_frame.reset();
    // TENREC_DEVICE_DIR points at this simulator's device directory and is set before the frame is
    // built. This lets the window find usbsim's control devices.
    m_usbsim = std::make_unique<tenrec::usbsim::test::UsbsimProcess>();
    ::setenv("TENREC_DEVICE_DIR", m_usbsim->DeviceDirectory().c_str(), 1);
    if (connectionLogging) {
        // The driver logs every device from its connection.
        tenrec::registry::Registry registry(m_usbsim->RegistryDirectory());
        // The DriverStartRun value goes under the driver's services key in usbsim's registry, and
        // it is written before usbsim starts.
        const std::string key = std::string(tenrec::protocol::kServicesKey) + "\\" +
                                std::string(tenrec::protocol::kDriverServiceName);
        QCOMPARE(
            registry.Set(tenrec::registry::Hive::LocalMachine, key, tenrec::protocol::kValueDriverStartRun,
                         tenrec::registry::Value::Dword(tenrec::protocol::DRIVER_START_RUN_LOG)),
            tenrec::registry::Status::Success);
    }
    QVERIFY(m_usbsim->Start(usbsimArgs));
    // The capture and temp files live under the simulator's drive root. This is why
    // StopAndWaitForRowZero can expect the saved data file to be the temp capture file test.ZBu.
    m_tempFolder = m_usbsim->DriveRoot() / "private";
    std::filesystem::create_directories(m_tempFolder);
    m_config = {};
    m_config.tempFolder = m_tempFolder;
    m_config.tempCaptureFile = m_tempFolder / "test.ZBu";
    // The messages of an earlier window are dropped, so the checks only see this window's
    // messages.
    m_messages.clear();
    m_frame = std::make_unique<MainFrame>(m_config, m_recent);
    m_frame->SetMessagePresenter([this](const UserMessage& message) {
        m_messages.push_back(message);
        return false;
    });
    m_frame->show();
}

// Resets in the same order as StartWindow, then unsets the device directory so the next slot
// starts without it.
void MonitorWindowTest::cleanup() {
    m_frame.reset();
    m_usbsim.reset();
    ::unsetenv("TENREC_DEVICE_DIR");
}

// Puts a callback in place of the start dialog. It always answers with control device 0 and the
// given settings, so the start command runs with no dialog on screen.
void MonitorWindowTest::UseChoice(const tenrec::document::MonitorSettings& settings) {
    m_frame->Monitoring().SetStartDialog([settings](const tenrec::monitoring::MonitorStartInput&)
                                             -> std::optional<tenrec::monitoring::MonitorStartChoice> {
        tenrec::monitoring::MonitorStartChoice choice;
        choice.devicePath = tenrec::engine::ControlDevicePath(0);
        choice.settings = settings;
        return choice;
    });
}

bool MonitorWindowTest::Shown(std::string_view text) const {
    for (const UserMessage& message : m_messages) {
        if (message.text == text) return true;
    }
    return false;
}

// The first two checks are preconditions: a run must be going, with Stop offered and Start not.
// After the wait, the checks cover the whole end of the run: nothing busy, at least one row, a
// save that succeeded, the temp file opened as the document, the panes active and Start offered
// again.
void MonitorWindowTest::StopAndWaitForRowZero() {
    QVERIFY(Action(CommandId::MonitorStop)->isEnabled());
    QVERIFY(!Action(CommandId::MonitorStart)->isEnabled());
    m_frame->ExecuteCommand(CommandId::MonitorStop);
    // The stop returns at once; the end of the run, the save, the pause, the analysis and the
    // first-row timer follow as events.
    QTRY_VERIFY_WITH_TIMEOUT(m_frame->ListView().SelectedRow() == std::optional<std::uint32_t>(0), kWaitMs);
    QVERIFY(!m_frame->Monitoring().Busy());
    // How many rows depends on how much the run took before the stop; the callers check that.
    QVERIFY(m_frame->Document().RowCount() > 0);
    QCOMPARE(m_frame->Monitoring().Flow().LastSave(), tenrec::monitoring::SaveOutcome::Saved);
    QCOMPARE(m_frame->Document().DataFilePath(), m_frame->Document().TempDataFilePath());
    QVERIFY(m_frame->PanesActive());
    QVERIFY(Action(CommandId::MonitorStart)->isEnabled());
}

void MonitorWindowTest::applicationModeFromTheStartDialogShowsLiveRowsThenTheSavedCapture() {
    // The settings go into the document before the command. The real dialog is built from them, so
    // it starts in application mode, one-shot.
    m_frame->Document().MutableInfo().settings.Monitor = Settings(true, false);
    bool started = false;
    // The real dialog lists usbsim's device and starts with the settings it was given.
    QTimer::singleShot(0, this, [&started] {
        // This fires inside the dialog's modal loop that ExecuteCommand has entered. If TryStart
        // fails, the dialog is rejected so that ExecuteCommand returns and the QVERIFY2 below can
        // report the last message as the reason.
        auto* dialog = qobject_cast<tenrec::ui::MonitorStartDialog*>(QApplication::activeModalWidget());
        if (dialog != nullptr) started = dialog->TryStart();
        if (!started && dialog != nullptr) dialog->reject();
    });
    m_frame->ExecuteCommand(CommandId::MonitorStart);
    QVERIFY2(started, m_messages.empty() ? "no dialog" : m_messages.back().text.c_str());
    QVERIFY(m_frame->Monitoring().Busy());
    QVERIFY(m_frame->CurrentState().monitoring);
    // At least 20 rows must show while the run is still going, which proves that the rows arrive
    // live and not only after the stop.
    QTRY_VERIFY_WITH_TIMEOUT(m_frame->ListView().ItemCount() >= 20, kWaitMs);
    // The live rows come from this run's ring, numbered from 0.
    const auto first = m_frame->Monitoring().Flow().Ring().Slot(0);
    QVERIFY(first.has_value());
    const std::uint32_t summaryNo = first->SummaryNo;  // a copy: the summary is packed
    QCOMPARE(summaryNo, 0u);
    StopAndWaitForRowZero();
    QVERIFY(m_messages.empty());
}

void MonitorWindowTest::everyModeStopsSavesAndSelectsRowZero_data() {
    QTest::addColumn<bool>("applicationMode");
    QTest::addColumn<bool>("freeRun");
    QTest::newRow("app one-shot") << true << false;
    QTest::newRow("app free-run") << true << true;
    QTest::newRow("driver one-shot") << false << false;
    QTest::newRow("driver free-run") << false << true;
}

// Runs once per row of the _data table, so every combination of the mode and free-run flags goes
// through the same start, wait and stop.
void MonitorWindowTest::everyModeStopsSavesAndSelectsRowZero() {
    QFETCH(bool, applicationMode);
    QFETCH(bool, freeRun);
    UseChoice(Settings(applicationMode, freeRun));
    m_frame->ExecuteCommand(CommandId::MonitorStart);
    QVERIFY(m_frame->Monitoring().Busy());
    // Application mode shows rows while it runs. Driver mode shows none until the stop, so that
    // case waits on the driver's own byte count instead, polled through DriverBytes until it
    // reaches 20000, and checks that the list is still empty.
    if (applicationMode) {
        QTRY_VERIFY_WITH_TIMEOUT(m_frame->ListView().ItemCount() >= 20, kWaitMs);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(DriverBytes() >= 20000, kWaitMs);
        QCOMPARE(m_frame->ListView().ItemCount(), 0u);
    }
    StopAndWaitForRowZero();
    // Only application mode has seen 20 live rows, so only it can require that many rows after the
    // save.
    if (applicationMode) QVERIFY(m_frame->Document().RowCount() >= 20);
    QVERIFY(m_messages.empty());
}

void MonitorWindowTest::pauseIsACheckedCommandWhileMonitoring() {
    UseChoice(Settings(true, true));
    // Pause is not offered before monitoring starts.
    QVERIFY(!Action(CommandId::DisplayPause)->isEnabled());
    m_frame->ExecuteCommand(CommandId::MonitorStart);
    QTRY_VERIFY_WITH_TIMEOUT(m_frame->ListView().ItemCount() >= 20, kWaitMs);
    QVERIFY(Action(CommandId::DisplayPause)->isEnabled());
    // Pause toggles: the first command sets the document's displayPaused flag and checks the
    // action, and the second clears the flag again before the stop.
    m_frame->ExecuteCommand(CommandId::DisplayPause);
    QVERIFY(m_frame->Document().Flags().displayPaused.load());
    QVERIFY(Action(CommandId::DisplayPause)->isChecked());
    m_frame->ExecuteCommand(CommandId::DisplayPause);
    QVERIFY(!m_frame->Document().Flags().displayPaused.load());
    StopAndWaitForRowZero();
}

void MonitorWindowTest::nothingCanBeStoppedWhileTheStartDialogIsOpen() {
    // Holds the enabled state of four actions, taken from inside the start callback, that is while
    // the dialog is still open.
    struct Seen {
        bool stop, pause, start, open;
    };
    std::optional<Seen> whileOpen;
    m_frame->Monitoring().SetStartDialog([this, &whileOpen](const tenrec::monitoring::MonitorStartInput&)
                                             -> std::optional<tenrec::monitoring::MonitorStartChoice> {
        whileOpen =
            Seen{Action(CommandId::MonitorStop)->isEnabled(), Action(CommandId::DisplayPause)->isEnabled(),
                 Action(CommandId::MonitorStart)->isEnabled(), Action(CommandId::FileOpen)->isEnabled()};
        return std::nullopt;  // "キャンセル"
    });
    m_frame->ExecuteCommand(CommandId::MonitorStart);
    QVERIFY(whileOpen.has_value());
    // Nothing runs until the dialog is accepted; nothing else may start meanwhile either.
    QVERIFY(!whileOpen->stop);
    QVERIFY(!whileOpen->pause);
    QVERIFY(!whileOpen->start);
    QVERIFY(!whileOpen->open);
    // After the cancel, the window is back to idle: Stop stays off and Start is offered again.
    QVERIFY(!Action(CommandId::MonitorStop)->isEnabled());
    QVERIFY(Action(CommandId::MonitorStart)->isEnabled());
}

void MonitorWindowTest::aTriggerBlinksTheStatusTextAt350Ms() {
    tenrec::document::MonitorSettings settings = Settings(true, false);
    // A 64 MB application buffer, so that the one-shot run does not fill up before the blink is
    // seen.
    settings.AppBufferMB = 64;
    settings.Trigger.TrgControl = tenrec::protocol::TRG_CONTROL_ON;
    settings.Trigger.TrgPosition = 100;  // the run goes on after the trigger
    settings.Trigger.TrgFunctionOn = 1;
    settings.Trigger.TrgFunction = 0x0009;  // BULK_OR_INTERRUPT_TRANSFER
    UseChoice(settings);
    m_frame->ExecuteCommand(CommandId::MonitorStart);
    // The blink timer is found by its object name. The wait then requires it both to be running
    // and to have an interval of 350 ms.
    auto* blink = m_frame->findChild<QTimer*>(QStringLiteral("statusBlinkTimer"));
    QVERIFY(blink != nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(blink->isActive() && blink->interval() == 350, kWaitMs);
    QVERIFY(m_frame->Monitoring().Busy());
    StopAndWaitForRowZero();
    // The stop must also end the blinking.
    QVERIFY(!blink->isActive());
}

void MonitorWindowTest::aRemovedDeviceReports902AndTheCaptureIsSaved() {
    // Free-run, so that a slow removal (sanitizer builds) cannot find the one-shot buffer
    // already full and the run ended for that instead.
    UseChoice(Settings(true, true));
    m_frame->ExecuteCommand(CommandId::MonitorStart);
    QTRY_VERIFY_WITH_TIMEOUT(m_frame->ListView().ItemCount() >= 20, kWaitMs);
    int code = -1;
    // The device id is taken from offset 7 of the listing up to the next space, so the test
    // depends on where usbsim's list output puts the id.
    const std::string listing = m_usbsim->Ctl({"list"}, code);
    const std::string id = listing.substr(7, listing.find(' ', 7) - 7);
    m_usbsim->Ctl({"surprise-remove", id}, code);
    QCOMPARE(code, 0);
    // Row 0 selected again means the run has ended on the removal and its capture has been saved
    // and opened. More than 10 rows must survive, since at least 20 were seen live.
    QTRY_VERIFY_WITH_TIMEOUT(m_frame->ListView().SelectedRow() == std::optional<std::uint32_t>(0), kWaitMs);
    QVERIFY(Shown(tenrec::engine::kDeviceRemovedText));
    QCOMPARE(m_frame->Monitoring().Flow().LastSave(), tenrec::monitoring::SaveOutcome::Saved);
    QVERIFY(m_frame->Document().RowCount() > 10);
}

void MonitorWindowTest::OpenMenuOf(CommandId id) {
    // What opening the menu that holds the command does: its states are asked again.
    for (QObject* owner : Action(id)->associatedObjects()) {
        // Only menus among the action's associated objects get the signal; any other holder of the
        // action is passed over.
        if (auto* menu = qobject_cast<QMenu*>(owner)) emit menu->aboutToShow();
    }
}

// Checks what a connection log opens as: a saved driver boot-log capture (mode boot log, a buffer
// of at least 1 MB, AppMonitor and FreeRun both 0). No messages may have been shown, and Start
// must be offered again.
void MonitorWindowTest::ExpectConnectionLogOpened() {
    QTRY_VERIFY_WITH_TIMEOUT(m_frame->ListView().SelectedRow() == std::optional<std::uint32_t>(0), kWaitMs);
    QVERIFY2(m_messages.empty(), m_messages.empty() ? "" : m_messages.back().text.c_str());
    QCOMPARE(m_frame->Monitoring().Flow().LastSave(), tenrec::monitoring::SaveOutcome::Saved);
    QVERIFY(m_frame->Document().RowCount() > 5);  // the device's enumeration at least
    const tenrec::document::MonitorSettings settings = m_frame->Document().Info().settings.Monitor;
    QCOMPARE(int{settings.MonitorMode}, int{tenrec::document::kMonitorModeDriverBootLog});
    QVERIFY(settings.DriverBufferMB >= 1);
    QCOMPARE(int{settings.AppMonitor}, 0);
    QCOMPARE(int{settings.FreeRun}, 0);
    // Nothing logs from its connection any more: the command is no longer offered.
    QVERIFY(!Action(CommandId::EndBootLog)->isEnabled());
    QVERIFY(Action(CommandId::MonitorStart)->isEnabled());
}

void MonitorWindowTest::endingConnectionLoggingFromTheMenuOpensTheLog() {
    // The workload is off, so the device's traffic is its enumeration alone. The second argument
    // turns on logging from connection before usbsim starts.
    StartWindow({"--plug", "msc:workload=off"}, true);
    // Refreshes the menu first, so that EndBootLog's enabled state is read for the current driver
    // state before the test checks it.
    OpenMenuOf(CommandId::EndBootLog);
    QVERIFY(Action(CommandId::EndBootLog)->isEnabled());
    std::optional<std::uint16_t> shownMb;
    QTimer::singleShot(0, this, [&shownMb] {
        auto* dialog = qobject_cast<tenrec::ui::DlgMonitorBootLogStop*>(QApplication::activeModalWidget());
        if (dialog == nullptr) return;
        shownMb = dialog->Model().BufferMb();
        // If OK is not enabled, the dialog is rejected, so that trigger returns and the failed
        // expectation shows up in ExpectConnectionLogOpened.
        if (dialog->Model().OkEnabled()) {
            dialog->accept();
        } else {
            dialog->reject();
        }
    });
    Action(CommandId::EndBootLog)->trigger();
    QVERIFY2(shownMb.has_value(), "the dialog did not list the logging device");
    ExpectConnectionLogOpened();
    // The buffer size the dialog showed must be the one recorded in the opened capture's settings.
    QCOMPARE(m_frame->Document().Info().settings.Monitor.DriverBufferMB, *shownMb);
}

void MonitorWindowTest::startOnADeviceLoggingFromConnectionEndsThatLoggingAndOpensIt() {
    StartWindow({"--plug", "msc:workload=off"}, true);
    bool started = false;
    bool loggingDevice = false;
    QTimer::singleShot(0, this, [&] {
        auto* dialog = qobject_cast<tenrec::ui::MonitorStartDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) return;
        // The dialog's model must have chosen the device that logs from connection by itself.
        // Starting on that device is what ends its logging.
        loggingDevice = dialog->Model().State().loggingDeviceChosen;
        started = dialog->TryStart();
        if (!started) dialog->reject();
    });
    m_frame->ExecuteCommand(CommandId::MonitorStart);
    QVERIFY(loggingDevice);
    QVERIFY2(started, m_messages.empty() ? "no dialog" : m_messages.back().text.c_str());
    ExpectConnectionLogOpened();
}

QTEST_MAIN(MonitorWindowTest)
#include "monitor_window_test.moc"
