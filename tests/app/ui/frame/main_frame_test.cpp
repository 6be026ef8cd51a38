// The main window under the offscreen platform: command states against the state function,
// menus and toolbar against the menu model, the posted messages, the status blink driven tick
// by tick, the end of an analysis with and without rows, and what the window refuses while busy.
#include "app/ui/frame/main_frame.h"

#include <QAction>
#include <QCloseEvent>
#include <QDockWidget>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "app/decode/record_view.h"
#include "app/frame/command_state.h"
#include "app/frame/idle_message.h"
#include "app/frame/menu_model.h"
#include "app/ui/detail_panes/information_pane.h"
#include "app/ui/frame/frame_commands.h"
#include "app/ui/frame/frame_events.h"
#include "app/ui/packet_list/packet_list_view.h"
#include "protocol/capture_record.h"
#include "tests/support/record_file_builder.h"

using tenrec::document::AppMessage;
using tenrec::document::UserMessage;
using tenrec::frame::CommandId;
using tenrec::frame::FrameState;
using tenrec::ui::MainFrame;

namespace {

// The QTRY_ macros poll their condition and let events run between tries, so a passing wait
// returns as soon as the frame gets there and only a hang uses up the full limit.
constexpr int kWaitMs = 20000;  // a failure guard only; the waits end on their conditions

// Passes the length explicitly, so the view needs no terminating null, and decodes as UTF-8 so the
// non-ASCII menu texts from the menu model compare equal to the action texts.
QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

/// A capture of `pairs` request/completion pairs of a device with the given interface codes.
std::vector<std::uint8_t> CaptureBytes(int pairs, std::uint8_t interfaceClass = 3,
                                       std::uint8_t protocol = 0) {
    // Each pass of the loop adds one request with an empty payload and one completion with eight
    // counting bytes, under sequence number i (1, 2, … pairs). With pairs 0 the stream holds no
    // records, which is how the no-rows test gets an empty analysis. The default codes give a
    // device that is not bulk-only; the bulk-only test passes its own codes.
    tenrec::document::CaptureInfo info;
    info.identity.interfaceClass = interfaceClass;
    info.identity.interfaceProtocol = protocol;
    tenrec::test_support::StreamBuilder stream;
    const auto urb = tenrec::test_support::PlainUrb(128);
    for (int i = 1; i <= pairs; ++i) {
        const auto seq = static_cast<std::uint32_t>(i);
        stream.Request(seq, urb, {}, tenrec::test_support::PipeOptions(0x81, 2, 8));
        stream.Completion(seq, urb, tenrec::test_support::CountingBytes(8),
                          tenrec::test_support::PipeOptions(0x81, 2, 8));
    }
    // The stream bytes are wrapped with the capture info into whole file bytes, ready for
    // TempCaptureFile.
    return tenrec::test_support::CaptureFileBytes(info, stream.Bytes());
}

/// Every action of `menu` and its submenus, by object name of the command.
void CollectActions(QMenu& menu, std::map<QString, QAction*>& actions, QStringList& submenus) {
    for (QAction* action : menu.actions()) {
        if (QMenu* sub = action->menu()) {
            submenus << sub->title();
            CollectActions(*sub, actions, submenus);
            continue;
        }
        if (!action->isSeparator() && !action->objectName().isEmpty()) actions[action->objectName()] = action;
    }
}

// Builds the same key that CollectActions files actions under, for example "command7" for the id
// whose value is 7. The test therefore assumes the frame names each menu action this way.
QString NameOf(CommandId id) { return QStringLiteral("command%1").arg(static_cast<int>(id)); }

}  // namespace

// Qt Test runs init before every private slot and cleanup after it, so each test gets a new frame,
// temp folder, config, recent list and message log, and no state leaks from one test to the next.
class MainFrameTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void menusHoldEveryCommandWithItsText();
    void toolbarHoldsTheStandardCommands();
    void emptyStateEnablesAsTheStateFunctionSays();
    void analysingAndMonitoringStatesEnableAsTheStateFunctionSays();
    void analysisDoneWithRowsSelectsRowZero();
    void analysisDoneWithoutRowsWarns();
    void bulkOnlyCaptureEnablesTheCdbExport();
    void statusTextBlinksTickByTick();
    void progressMessagesDriveTheBar();
    void closeRefusedWhileBusy();
    void dropRefusedWhileBusy();
    void openRefusedUnlessIdleAndRecentListKept();
    void missingRecentFileIsForgotten();
    void newDocumentForgetsTheCurrentPacket();
    void anotherCaptureStartsAtTheListsLeftEdge();
    void dataPaneKeepsItsWidthAndFloatsToWholeRows();
    void clockTimeAndMarkCommands();
    void saveWritesTheMarksIntoTheOpenedFile();
    void listPopupHoldsItsItems();

private:
    // Opens the file and then waits until the analysis has finished and its posted reports have
    // been handled. A QVERIFY failure inside this helper returns only from the helper, although
    // the test is still marked as failed.
    void OpenAndWait(const std::filesystem::path& path);
    // Checks the frame's own state first, then every command's action against what CommandStateOf
    // says for that state.
    void CheckCommandStates(const FrameState& expected);
    // Returns the frame's action for a command, or null for a command without one.
    QAction* Action(CommandId id) { return m_frame->CommandAction(id); }

    // A fresh directory for each test. It holds the temporary capture file and is removed in
    // cleanup.
    std::filesystem::path m_tempFolder;
    tenrec::frame::StartupConfig m_config;
    // The frame is given this object, and the tests later read it to see what the frame recorded.
    tenrec::frame::RecentFiles m_recent;
    // Every message the frame wants shown to the user lands here, in order, so tests can count and
    // read them.
    std::vector<UserMessage> m_messages;
    // Declared last, so it is destroyed before the config, recent list and message log it was
    // handed.
    std::unique_ptr<MainFrame> m_frame;
};

void MainFrameTest::init() {
    // mkdtemp replaces the trailing X's in place, so the string must be writable. data() on a
    // non-const std::string gives a writable buffer.
    std::string pattern = (std::filesystem::temp_directory_path() / "tenrec-frame-XXXXXX").string();
    QVERIFY(mkdtemp(pattern.data()) != nullptr);
    m_tempFolder = pattern;
    m_config = {};
    m_config.tempFolder = m_tempFolder;
    // Kept inside the temp folder, so the single remove_all in cleanup also deletes it.
    m_config.tempCaptureFile = m_tempFolder / "test.ZBu";
    m_recent = {};
    m_messages.clear();
    m_frame = std::make_unique<MainFrame>(m_config, m_recent);
    // Records each message instead of presenting it, so no test waits on a user. The returned
    // value is the same for every message.
    m_frame->SetMessagePresenter([this](const UserMessage& message) {
        m_messages.push_back(message);
        return false;
    });
}

void MainFrameTest::cleanup() {
    // The frame is destroyed before its folder is deleted.
    m_frame.reset();
    std::error_code ignored;
    // The error_code overload reports failure instead of throwing, so a folder that cannot be
    // fully removed does not fail the test.
    std::filesystem::remove_all(m_tempFolder, ignored);
}

void MainFrameTest::OpenAndWait(const std::filesystem::path& path) {
    QVERIFY(m_frame->OpenCaptureFile(path));
    // The analysis has ended once its report was handled: the frame is idle and the first-row
    // timer ran or was never needed.
    QTRY_VERIFY_WITH_TIMEOUT(!m_frame->CurrentState().analysing, kWaitMs);
    // Flushes events the analysis posted at its end, so what they change is in place before the
    // caller checks it.
    QCoreApplication::sendPostedEvents();
}

void MainFrameTest::CheckCommandStates(const FrameState& expected) {
    // FrameState supports ==, so a difference in any flag fails here before the per-action checks.
    QCOMPARE(m_frame->CurrentState(), expected);
    for (const CommandId id : tenrec::frame::kAllCommands) {
        QAction* action = Action(id);
        if (action == nullptr) {
            QCOMPARE(id, CommandId::ToolbarCustomize);  // the only command without an item
            continue;
        }
        if (!action->isVisible()) continue;  // a recent-file entry the list does not fill
        const tenrec::frame::CommandState state = tenrec::frame::CommandStateOf(id, expected);
        // The message names the action by object name and text, so a failure shows which command
        // disagrees.
        QVERIFY2(action->isEnabled() == state.enabled,
                 qPrintable(action->objectName() + " " + action->text()));
        // Only checkable actions have a checked state to compare.
        if (action->isCheckable()) QCOMPARE(action->isChecked(), state.checked);
    }
}

void MainFrameTest::menusHoldEveryCommandWithItsText() {
    std::map<QString, QAction*> actions;
    QStringList titles;
    QStringList submenus;
    // Every top-level entry of the menu bar must be a menu. Their titles are gathered in order and
    // compared as one list.
    for (QAction* top : m_frame->menuBar()->actions()) {
        QVERIFY(top->menu() != nullptr);
        titles << top->menu()->title();
        CollectActions(*top->menu(), actions, submenus);
    }
    QCOMPARE(titles, (QStringList{"ファイル", "表示", "処理", "サーチ", "ジャンプ", "ヘルプ"}));
    QVERIFY(submenus.contains("CBW/CSW サーチ"));
    QVERIFY(submenus.contains("CSW エラージャンプ"));
    QVERIFY(submenus.contains("マーキング位置 サーチ..."));

    // Every command the menu model places in the menu bar must exist as an action with exactly the
    // model's text and shortcut. Commands the model does not place are skipped.
    for (const CommandId id : tenrec::frame::kAllCommands) {
        const tenrec::frame::MenuEntry* entry = tenrec::frame::FindMenuBarEntry(id);
        if (entry == nullptr) continue;  // the recent files and the customize button
        QAction* action = actions[NameOf(id)];
        QVERIFY2(action != nullptr, qPrintable(Q(entry->text)));
        QCOMPARE(action->text(), Q(entry->text));
        QCOMPARE(action->shortcut(), QKeySequence(Q(entry->accelerator)));
    }
    // Spot checks of a few entries against literal values, so a change to the model itself also
    // shows up here.
    QCOMPARE(Action(CommandId::FileNew)->text(), QString("閉じる(&N)"));
    QCOMPARE(Action(CommandId::FileNew)->shortcut(), QKeySequence("Ctrl+N"));
    QCOMPARE(Action(CommandId::SearchUrbStatus)->text(), QString("URB Status サーチ..."));
    QCOMPARE(Action(CommandId::SearchUrbStatus)->shortcut(), QKeySequence("Ctrl+E"));
    QCOMPARE(Action(CommandId::SearchRepeatPrev)->shortcut(), QKeySequence("Ctrl+F3"));
    QCOMPARE(Action(CommandId::ExportCdbCsv)->text(),
             QString("BulkOnly MassStorage プロトコルの CDB ログを CSV形式で書き出し..."));
}

void MainFrameTest::toolbarHoldsTheStandardCommands() {
    // Found by object name, so the toolbar must keep that name.
    auto* toolbar = m_frame->findChild<QToolBar*>("StandardToolbar");
    QVERIFY(toolbar != nullptr);
    QCOMPARE(toolbar->windowTitle(), QString("標準"));
    QCOMPARE(toolbar->iconSize(), QSize(16, 16));
    const QList<QAction*> items = toolbar->actions();
    // Five items: three commands, a separator, and the about command. Each of the four command
    // items must have an icon.
    QCOMPARE(items.size(), 5);
    QCOMPARE(items[0], Action(CommandId::MonitorStart));
    QCOMPARE(items[1], Action(CommandId::MonitorStop));
    QCOMPARE(items[2], Action(CommandId::DisplayPause));
    QVERIFY(items[3]->isSeparator());
    QCOMPARE(items[4], Action(CommandId::AppAbout));
    for (int i : {0, 1, 2, 4}) QVERIFY(!items[i]->icon().isNull());
}

void MainFrameTest::emptyStateEnablesAsTheStateFunctionSays() {
    // A frame with nothing open must match a default-constructed FrameState.
    CheckCommandStates(FrameState{});
    QVERIFY(Action(CommandId::FileOpen)->isEnabled());
    QVERIFY(!Action(CommandId::FileSave)->isEnabled());
    QVERIFY(!Action(CommandId::MonitorStop)->isEnabled());
    QCOMPARE(m_frame->windowTitle(), QString("Tenrec"));
    // isVisibleTo checks whether the dock would be shown with the frame, which works even though
    // the frame itself is never shown here.
    QVERIFY(!m_frame->InformationDock().isVisibleTo(m_frame.get()));
    QVERIFY(!m_frame->DataDock().isVisibleTo(m_frame.get()));
    auto* message = m_frame->findChild<QLabel*>("messagePane");
    QVERIFY(message != nullptr);
    QCOMPARE(message->text(), QString());
}

void MainFrameTest::analysingAndMonitoringStatesEnableAsTheStateFunctionSays() {
    // The flags are what the worker threads set; holding them here keeps each state still.
    tenrec::document::ApplicationFlags& flags = m_frame->Document().Flags();
    // RefreshCommandStates reads these flags, so the frame's state is set by changing them and
    // refreshing, without running any worker.
    flags.analysisRunning.store(true);
    m_frame->RefreshCommandStates();
    FrameState analysing;
    analysing.analysing = true;
    CheckCommandStates(analysing);
    // The stop command's text depends on the state. While analysing it takes the analysis text.
    QCOMPARE(Action(CommandId::MonitorStop)->text(), QString("解析中断"));
    flags.analysisRunning.store(false);

    flags.monitoringRunning.store(true);
    flags.displayPaused.store(true);
    m_frame->RefreshCommandStates();
    FrameState monitoring;
    monitoring.monitoring = true;
    monitoring.displayPaused = true;
    CheckCommandStates(monitoring);
    QCOMPARE(Action(CommandId::MonitorStop)->text(), QString("モニタリング終了"));
    QVERIFY(Action(CommandId::DisplayPause)->isChecked());
    const auto& monitor = m_frame->Document().Info().settings.Monitor;
    auto* message = m_frame->findChild<QLabel*>("messagePane");
    // The message pane's text must be exactly what IdleMessageText gives for these inputs, taken
    // from the document's monitor settings.
    QCOMPARE(message->text().toStdString(),
             tenrec::frame::IdleMessageText({true, false, monitor.FreeRun, monitor.MonitorMode}));
    QVERIFY(message->text().startsWith("Monitoring now...    "));

    // Back to idle: the idle text follows at once, without waiting for a refresh request.
    flags.monitoringRunning.store(false);
    flags.displayPaused.store(false);
    m_frame->RefreshCommandStates();
    // After the refresh the idle text is empty at once, and the stop command keeps its monitoring
    // text.
    QCOMPARE(message->text(), QString());
    QCOMPARE(Action(CommandId::MonitorStop)->text(), QString("モニタリング終了"));
}

void MainFrameTest::analysisDoneWithRowsSelectsRowZero() {
    // Five request/completion pairs, so the analysis yields rows and the frame selects the first
    // one.
    const tenrec::test_support::TempCaptureFile file(CaptureBytes(5));
    OpenAndWait(file.Path());
    // Selection happens after the analysis ends, through the first-row timer, so the row is polled
    // for instead of read once.
    QTRY_COMPARE_WITH_TIMEOUT(m_frame->CurrentPacket().row, std::optional<std::uint32_t>(0), kWaitMs);
    // Row 0 of the list is packet 0 here.
    QCOMPARE(m_frame->CurrentPacket().packetNumber, std::optional<std::uint32_t>(0));
    QVERIFY(!m_frame->findChild<QTimer*>("firstRowTimer")->isActive());
    QVERIFY(m_messages.empty());
    QVERIFY(m_frame->PanesActive());
    QVERIFY(m_frame->InformationDock().isVisibleTo(m_frame.get()));
    QVERIFY(m_frame->DataDock().isVisibleTo(m_frame.get()));
    // The title shows the application name followed by the opened path.
    QCOMPARE(m_frame->windowTitle(), Q("Tenrec - " + file.Path().string()));

    FrameState loaded;
    loaded.dataFileLoaded = true;
    loaded.streamEmpty = false;
    CheckCommandStates(loaded);
    // The status pane's analysis text is gone and its timer stopped; the idle text is six blanks.
    QCOMPARE(m_frame->findChild<QLabel*>("statusPane")->text(), QString(" "));
    QVERIFY(!m_frame->findChild<QTimer*>("statusBlinkTimer")->isActive());
    QCOMPARE(m_frame->findChild<QLabel*>("messagePane")->text(), QString(6, ' '));
    // The progress bar is left full when the analysis finishes.
    QCOMPARE(m_frame->findChild<QProgressBar*>("progressPane")->value(), 100);
}

void MainFrameTest::analysisDoneWithoutRowsWarns() {
    // No pairs, so the analysis finishes without a single row.
    const tenrec::test_support::TempCaptureFile file(CaptureBytes(0));
    OpenAndWait(file.Path());
    // The warning arrives after the analysis ends, so the message count is polled.
    QTRY_COMPARE_WITH_TIMEOUT(m_messages.size(), std::size_t{1}, kWaitMs);
    QCOMPARE(m_messages[0].text, std::string("有効なパケットはありません."));
    QCOMPARE(m_messages[0].icon, tenrec::document::MessageIcon::Warning);
    QVERIFY(!m_frame->PanesActive());
    QVERIFY(!m_frame->findChild<QTimer*>("firstRowTimer")->isActive());
    // A default-constructed CurrentPacket means no row and no packet number.
    QCOMPARE(m_frame->CurrentPacket(), tenrec::frame::CurrentPacket{});
    // The stream is empty: nothing to save or export, navigation on an empty list.
    FrameState empty;
    empty.dataFileLoaded = true;
    CheckCommandStates(empty);
}

void MainFrameTest::bulkOnlyCaptureEnablesTheCdbExport() {
    // The interface codes passed here make the frame set bulkOnlyDevice once the capture is
    // loaded.
    const tenrec::test_support::TempCaptureFile file(CaptureBytes(2, 8, 0x50));
    OpenAndWait(file.Path());
    QTRY_COMPARE_WITH_TIMEOUT(m_frame->CurrentPacket().row, std::optional<std::uint32_t>(0), kWaitMs);
    FrameState loaded;
    loaded.dataFileLoaded = true;
    loaded.streamEmpty = false;
    loaded.bulkOnlyDevice = true;
    CheckCommandStates(loaded);
    QVERIFY(Action(CommandId::ExportCdbCsv)->isEnabled());
    // The CBW/CSW jump also depends on the selected row, and the first row of this capture is no
    // wrapper.
    QVERIFY(!Action(CommandId::JumpCorrespondingCbwCsw)->isEnabled());  // row 0 is no wrapper
}

void MainFrameTest::statusTextBlinksTickByTick() {
    auto* pane = m_frame->findChild<QLabel*>("statusPane");
    auto* timer = m_frame->findChild<QTimer*>("statusBlinkTimer");
    // The pane must show this text unchanged and start its blink timer at 350 ms.
    const QString trigger = QString("モニタリング実行中！  **[TRIGGER DETECT!!]**");
    // A posted event is not handled until the event loop runs. sendPostedEvents delivers it now,
    // so the checks right after see its effect.
    QCoreApplication::postEvent(m_frame.get(), new tenrec::ui::StatusTextEvent(
                                                   trigger.toStdString(), tenrec::document::Rgb(255, 0, 0)));
    QCoreApplication::sendPostedEvents(m_frame.get());
    QCOMPARE(pane->text(), trigger);
    QCOMPARE(pane->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 350);
    // The ticks come from the test, not from the clock.
    QVERIFY(QMetaObject::invokeMethod(timer, "timeout"));
    QCOMPARE(pane->text(), QString(" "));
    QVERIFY(QMetaObject::invokeMethod(timer, "timeout"));
    QCOMPARE(pane->text(), trigger);

    QCoreApplication::postEvent(
        m_frame.get(),
        new tenrec::ui::StatusTextEvent("モニタリング実行中！！", tenrec::document::Rgb(0xFF, 0x0F, 0x7F)));
    QCoreApplication::sendPostedEvents(m_frame.get());
    // A second status text restarts the timer at 1000 ms and switches the pane to the new colour.
    QCOMPARE(timer->interval(), 1000);
    QCOMPARE(pane->palette().color(QPalette::WindowText), QColor(0xFF, 0x0F, 0x7F));

    // An empty text stops the blinking, clears the pane and sets the colour back to black whatever
    // colour the event carried.
    QCoreApplication::postEvent(m_frame.get(),
                                new tenrec::ui::StatusTextEvent("", tenrec::document::Rgb(1, 2, 3)));
    QCoreApplication::sendPostedEvents(m_frame.get());
    QVERIFY(!timer->isActive());
    QCOMPARE(pane->text(), QString());
    QCOMPARE(pane->palette().color(QPalette::WindowText), QColor(0, 0, 0));
}

void MainFrameTest::progressMessagesDriveTheBar() {
    auto* bar = m_frame->findChild<QProgressBar*>("progressPane");
    QCOMPARE(bar->maximum(), 100);
    // Posts one progress message and delivers it at once, so each check right after sees its
    // effect.
    const auto post = [this](std::uintptr_t w, std::intptr_t l) {
        QCoreApplication::postEvent(m_frame.get(),
                                    new tenrec::ui::AppMessageEvent(AppMessage::WM_APP_PROGRESS, w, l));
        QCoreApplication::sendPostedEvents(m_frame.get());
    };
    // Sets the range to 400 and the position to 200, so the bar shows half.
    post(tenrec::document::kProgressSetRange, 400);
    post(tenrec::document::kProgressSetPosition, 200);
    QCOMPARE(bar->maximum(), 400);
    QCOMPARE(bar->value(), 200);
    // An unknown first parameter must leave the bar as it is.
    post(13, 7);  // unknown: ignored
    QCOMPARE(bar->value(), 200);
    // Reset restores the default range of 100 and a value of 0.
    post(tenrec::document::kProgressReset, 0);
    QCOMPARE(bar->maximum(), 100);
    QCOMPARE(bar->value(), 0);
}

void MainFrameTest::closeRefusedWhileBusy() {
    // Counts aboutToClose signals. The signal must fire only for a close that is accepted.
    QSignalSpy closing(m_frame.get(), &MainFrame::aboutToClose);
    tenrec::document::ApplicationFlags& flags = m_frame->Document().Flags();
    // Either busy flag on its own must make the window ignore the close event.
    for (std::atomic<bool>* busy : {&flags.monitoringRunning, &flags.analysisRunning}) {
        busy->store(true);
        QCloseEvent event;
        QCoreApplication::sendEvent(m_frame.get(), &event);
        QVERIFY(!event.isAccepted());
        busy->store(false);
    }
    QCOMPARE(closing.count(), 0);
    // With both flags clear, a close is accepted and the signal fires exactly once.
    QCloseEvent event;
    QCoreApplication::sendEvent(m_frame.get(), &event);
    QVERIFY(event.isAccepted());
    QCOMPARE(closing.count(), 1);
}

void MainFrameTest::dropRefusedWhileBusy() {
    const tenrec::test_support::TempCaptureFile file(CaptureBytes(3));
    // Delivered to the window's own event handler: the application passes drop events on only
    // during a drag the window system runs.
    QObject* window = m_frame.get();
    QMimeData mime;
    // The drag carries the capture file as a local-file URL.
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(file.Path().string()))});
    tenrec::document::ApplicationFlags& flags = m_frame->Document().Flags();
    // For each busy flag, both the drag-enter and the drop are ignored, and the document stays
    // without a path.
    for (std::atomic<bool>* busy : {&flags.monitoringRunning, &flags.analysisRunning}) {
        busy->store(true);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        window->event(&enter);
        QVERIFY(!enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        window->event(&drop);
        QVERIFY(!drop.isAccepted());
        QVERIFY(m_frame->Document().PathName().empty());
        busy->store(false);
    }
    // Once idle, the same drop is accepted and opens the file. The test then waits for the
    // analysis it starts to end.
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    window->event(&drop);
    QVERIFY(drop.isAccepted());
    QCOMPARE(m_frame->Document().PathName(), file.Path());
    QTRY_VERIFY_WITH_TIMEOUT(!m_frame->CurrentState().analysing, kWaitMs);
}

void MainFrameTest::openRefusedUnlessIdleAndRecentListKept() {
    const tenrec::test_support::TempCaptureFile file(CaptureBytes(3));
    // The recent list must change exactly once, on the successful open and not on the refused one.
    QSignalSpy recentChanged(m_frame.get(), &MainFrame::recentFilesChanged);
    m_frame->Document().Flags().monitoringRunning.store(true);
    // Opening while monitoring returns false and adds nothing to the recent list.
    QVERIFY(!m_frame->OpenCaptureFile(file.Path()));
    QVERIFY(m_recent.Entries().empty());
    m_frame->Document().Flags().monitoringRunning.store(false);

    OpenAndWait(file.Path());
    QCOMPARE(recentChanged.count(), 1);
    QCOMPARE(m_recent.Entries().size(), std::size_t{1});
    QCOMPARE(m_recent.Entries()[0], file.Path());
    QAction* first = Action(tenrec::frame::RecentFileCommand(0));
    QVERIFY(first->isVisible());
    // Recent entries are numbered from 1 with a mnemonic, followed by the full path.
    QCOMPARE(first->text(), QString::fromStdString("&1 " + file.Path().string()));
    // A recent-file slot the list does not fill stays hidden.
    QVERIFY(!Action(tenrec::frame::RecentFileCommand(1))->isVisible());
}

void MainFrameTest::missingRecentFileIsForgotten() {
    const std::filesystem::path missing = m_tempFolder / "gone.ZBu";
    // The recent list now names a file that does not exist, and running its command must report
    // it.
    m_recent.Add(missing);
    m_frame->ExecuteCommand(tenrec::frame::RecentFileCommand(0));
    QCOMPARE(m_messages.size(), std::size_t{1});
    QVERIFY(m_messages[0].text.find("ファイルがみつかりません.") != std::string::npos);
    // The entry is dropped from the list and its menu item hidden again.
    QVERIFY(m_recent.Entries().empty());
    QVERIFY(!Action(tenrec::frame::RecentFileCommand(0))->isVisible());
}

void MainFrameTest::newDocumentForgetsTheCurrentPacket() {
    const tenrec::test_support::TempCaptureFile file(CaptureBytes(4));
    OpenAndWait(file.Path());
    QTRY_COMPARE_WITH_TIMEOUT(m_frame->CurrentPacket().row, std::optional<std::uint32_t>(0), kWaitMs);
    // The new-document command closes the capture and clears the selection, panes, title and
    // command states.
    m_frame->ExecuteCommand(CommandId::FileNew);
    QCOMPARE(m_frame->CurrentPacket(), tenrec::frame::CurrentPacket{});
    QVERIFY(!m_frame->PanesActive());
    QCOMPARE(m_frame->windowTitle(), QString("Tenrec"));
    CheckCommandStates(FrameState{});
    // A mark now acts on nothing, not on a row of the capture just closed.
    m_frame->ExecuteCommand(CommandId::ToggleMark);
    QVERIFY(m_messages.empty());
}

void MainFrameTest::anotherCaptureStartsAtTheListsLeftEdge() {
    const tenrec::test_support::TempCaptureFile first(CaptureBytes(4));
    const tenrec::test_support::TempCaptureFile second(CaptureBytes(2));
    m_frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_frame.get()));
    // The list view's horizontal scroll bar, checked across openings of two captures.
    QScrollBar& sideways = *m_frame->ListView().horizontalScrollBar();
    // Opens the first capture and scrolls fully right. The list must be wider than the view, which
    // needs the window shown and laid out.
    const auto scrolledRight = [&] {
        OpenAndWait(first.Path());
        QTRY_VERIFY_WITH_TIMEOUT(sideways.maximum() > 0, kWaitMs);  // the columns are wider than the list
        sideways.setValue(sideways.maximum());
        QCOMPARE(sideways.value(), sideways.maximum());
    };
    scrolledRight();
    OpenAndWait(second.Path());
    // Opening another capture puts the scroll position back at 0, and so does the new-document
    // command.
    QCOMPARE(sideways.value(), 0);
    scrolledRight();
    m_frame->ExecuteCommand(CommandId::FileNew);
    QCOMPARE(sideways.value(), 0);
}

void MainFrameTest::dataPaneKeepsItsWidthAndFloatsToWholeRows() {
    const tenrec::test_support::TempCaptureFile file(CaptureBytes(2));
    m_frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_frame.get()));
    OpenAndWait(file.Path());
    // Found by object name, so the dock must keep that name.
    auto* dock = m_frame->findChild<QDockWidget*>(QStringLiteral("Data"));
    QVERIFY(dock != nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(dock->isVisible(), kWaitMs);
    // On first showing, the dock is 200 pixels wide.
    QCOMPARE(dock->width(), 200);
    // The width the user gave it survives the panes hidden and shown again by another opening.
    m_frame->resizeDocks({dock}, {320}, Qt::Horizontal);
    QTRY_COMPARE_WITH_TIMEOUT(dock->width(), 320, kWaitMs);
    OpenAndWait(file.Path());
    QTRY_VERIFY_WITH_TIMEOUT(dock->isVisible(), kWaitMs);
    QCOMPARE(dock->width(), 320);
    // Floated, it is as wide as a whole row of either dump.
    dock->setFloating(true);
    const auto* pane = qobject_cast<tenrec::ui::DataPane*>(dock->widget());
    QVERIFY(pane != nullptr);
    // MissingWidth reaching zero means the floating pane is wide enough for its rows, which needs
    // more than the docked 320 pixels.
    QTRY_COMPARE_WITH_TIMEOUT(pane->MissingWidth(), 0, kWaitMs);
    QVERIFY(dock->width() > 320);
}

void MainFrameTest::clockTimeAndMarkCommands() {
    const tenrec::test_support::TempCaptureFile file(CaptureBytes(2));
    OpenAndWait(file.Path());
    QTRY_COMPARE_WITH_TIMEOUT(m_frame->CurrentPacket().row, std::optional<std::uint32_t>(0), kWaitMs);

    // Triggering the action and executing the command take the same path, so the time mode toggles
    // each time and the action's check mark follows.
    Action(CommandId::ClockTime)->trigger();  // through the menu's action
    QCOMPARE(m_frame->ListView().TimeMode(), tenrec::packet_list::TimeMode::Clock);
    QVERIFY(Action(CommandId::ClockTime)->isChecked());
    m_frame->ExecuteCommand(CommandId::ClockTime);
    QCOMPARE(m_frame->ListView().TimeMode(), tenrec::packet_list::TimeMode::Elapsed);
    QVERIFY(!Action(CommandId::ClockTime)->isChecked());

    // Reads packet 0 as the list sees it and checks its record for the mark flag. A record that
    // cannot be decoded counts as unmarked.
    const auto marked = [this] {
        const auto packet = m_frame->Document().GetPacket(0, tenrec::document::ViewSlot::List);
        const auto view = tenrec::decode::RecordView::FromBytes(packet.record);
        return view && view->HasFlags(tenrec::protocol::RECORD_MARKED);
    };
    QVERIFY(!marked());
    // ToggleMark acts on the selected row 0 and flips the flag on and off again.
    m_frame->ExecuteCommand(CommandId::ToggleMark);
    QVERIFY(marked());
    m_frame->ExecuteCommand(CommandId::ToggleMark);
    QVERIFY(!marked());
}

void MainFrameTest::saveWritesTheMarksIntoTheOpenedFile() {
    const tenrec::test_support::TempCaptureFile file(CaptureBytes(2));
    OpenAndWait(file.Path());
    QTRY_COMPARE_WITH_TIMEOUT(m_frame->CurrentPacket().row, std::optional<std::uint32_t>(0), kWaitMs);
    m_frame->ExecuteCommand(CommandId::ToggleMark);
    // Saving onto the opened file must produce no message.
    m_frame->ExecuteCommand(CommandId::FileSave);  // onto the file opened: the document reads its copy
    QVERIFY(m_messages.empty());

    // The first record of the saved stream carries the mark.
    std::ifstream in(file.Path(), std::ios::binary);
    // Reads the whole saved file, then decodes a record starting at byte 4096, where the test
    // expects the first record after the file's leading block.
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    QVERIFY(bytes.size() > 4096);
    const auto view =
        tenrec::decode::RecordView::FromBytes(std::span<const std::uint8_t>(bytes).subspan(4096));
    QVERIFY(view.has_value());
    QVERIFY(view->HasFlags(tenrec::protocol::RECORD_MARKED));
    QCOMPARE(m_frame->windowTitle(), Q("Tenrec - " + file.Path().string()));
    // After saving, the title is unchanged and the file heads the recent list.
    QCOMPARE(m_recent.Entries().front(), file.Path());
}

void MainFrameTest::listPopupHoldsItsItems() {
    // Builds a popup on its own, without any frame, from a loaded state with a non-empty stream.
    tenrec::ui::FrameCommands commands;
    FrameState state;
    state.dataFileLoaded = true;
    state.streamEmpty = false;
    QMenu menu;
    commands.FillListPopup(menu, state);
    const QList<QAction*> items = menu.actions();
    // Five items: mark, sequence jump, a separator, the CBW/CSW jump, and a search submenu with
    // two directions.
    QCOMPARE(items.size(), 5);
    QCOMPARE(items[0]->text(), QString("このパケットをマーク または マーク解除"));
    QVERIFY(items[0]->isEnabled());
    QCOMPARE(items[1]->text(), QString("対応するパケット（シーケンス）にジャンプ"));
    QVERIFY(items[2]->isSeparator());
    QCOMPARE(items[3]->text(), QString("対応する CBW/CSW にジャンプ"));
    QVERIFY(!items[3]->isEnabled());  // not a Bulk-Only device
    QVERIFY(items[4]->menu() != nullptr);
    QCOMPARE(items[4]->menu()->title(), QString("CBW/CSW サーチ"));
    QCOMPARE(items[4]->menu()->actions().size(), 2);
    QCOMPARE(items[4]->menu()->actions()[0]->text(), QString("次方向"));
    QCOMPARE(items[4]->menu()->actions()[1]->text(), QString("前方向"));
}

// QTEST_MAIN creates the application object and runs every private slot. The moc output is
// included because the test class is declared in this file.
QTEST_MAIN(MainFrameTest)
#include "main_frame_test.moc"
