/*
 * Connects the main window to a monitoring::MonitorFlow. It fills a MonitorFlowUi with callbacks
 * that open the start and boot-log stop dialogs, choose a save path, schedule delayed steps on Qt
 * timers, give the packet list the live ring, and pass state changes to the frame hooks. The flow
 * is created last, after every callback is set. The object is parented to the window, so the
 * window deletes it. The callbacks call the dialogs through member functions, so replacing those
 * members after construction changes what the flow opens.
 */
#include "app/ui/monitoring/monitor_commands.h"

#include <QFileDialog>
#include <QTimer>
#include <QWidget>

#include "app/engine/device_scan.h"
#include "app/ui/monitoring/boot_log_stop_dialog.h"
#include "app/ui/monitoring/monitor_start_dialog.h"
#include "app/ui/packet_list/packet_list_view.h"

namespace tenrec::ui {
namespace {

/// Title of the save dialog after monitoring (string 951, as it stands in the resources).
const QString kSelectSaveFileTitle = QStringLiteral("IDS_SELECT_SAVE_FILE");

}  // namespace

MonitorCommands::MonitorCommands(QWidget& window, document::CTenrecDoc& doc, document::DocumentSink& sink,
                                 PacketListView& list, MonitorFrameHooks hooks,
                                 monitoring::MonitorFlowConfig config)
    : QObject(&window), m_window(window), m_list(list), m_hooks(std::move(hooks)), m_flags(doc.Flags()) {
    m_startDialog = [this](const monitoring::MonitorStartInput& input) {
        return RunMonitorStartDialog(&m_window, input);
    };
    m_bootLogStopDialog = [this] { return RunBootLogStopDialog(&m_window, BootLogStopInput{}); };

    monitoring::MonitorFlowUi ui;
    ui.showMessage = [this](const document::UserMessage& message) { return m_hooks.present(message); };
    ui.startDialog = [this](const monitoring::MonitorStartInput& input) { return m_startDialog(input); };
    ui.bootLogStopDialog = [this] { return m_bootLogStopDialog(); };
    ui.chooseSavePath = [this] { return ChooseSavePath(); };
    ui.continueAfter = [this](std::chrono::milliseconds delay, std::function<void()> then) {
        // With this object as context, a pending step is dropped if MonitorCommands is destroyed
        // before the delay ends.
        QTimer::singleShot(delay, this, std::move(then));
    };
    ui.newDocument = [this] { m_hooks.newDocument(); };
    ui.openCapture = [this](const std::filesystem::path& path) {
        // The signal is emitted before the hook opens the file, so listeners learn the path first.
        emit captureSaved(QString::fromStdString(path.string()));
        m_hooks.openCapture(path);
    };
    ui.runStarting = [this](const packet_list::LiveRing& ring) {
        // The list keeps the ring's address, so the ring must stay alive while the list reads from
        // it.
        m_list.SetLiveRing(&ring);
        m_list.InitialUpdate();
    };
    ui.listEmptied = [this] { m_list.InitialUpdate(); };
    ui.clearStatus = [this] { m_hooks.clearStatus(); };
    ui.dataPatternChosen = [this](std::span<const std::uint8_t> pattern) {
        if (m_hooks.dataPatternChosen) m_hooks.dataPatternChosen(pattern);
    };
    ui.stateChanged = [this] {
        // A run or an ended logging is over: which devices log from their connection may have
        // changed with it.
        const bool busy = m_flow != nullptr && m_flow->Busy();
        // A rescan happens only on a busy-to-idle change: a sequence of true then false rescans
        // once, and repeated idle reports do not rescan again.
        if (m_wasBusy && !busy) RescanBootLog();
        m_wasBusy = busy;
        if (m_hooks.stateChanged) m_hooks.stateChanged();
    };
    ui.startThreads = [this](engine::MonitorRun& run) {
        run.StartThreads();
        emit runStarted();
    };
    m_flow = std::make_unique<monitoring::MonitorFlow>(doc, sink, std::move(ui), config);
}

MonitorCommands::~MonitorCommands() = default;

void MonitorCommands::RescanBootLog() {
    // No scan is made without a hook, while the flow is busy, or while monitoring is running.
    // Otherwise the boot-log command is active exactly when at least one logging device is found.
    if (!m_hooks.bootLogActive || m_flow->Busy() || m_flags.monitoringRunning.load()) return;
    m_hooks.bootLogActive(!engine::ScanLoggingDevices().empty());
}

std::optional<std::filesystem::path> MonitorCommands::ChooseSavePath() {
    // An installed chooser replaces the file dialog completely.
    if (m_savePathChooser) return m_savePathChooser();
    QFileDialog dialog(&m_window, kSelectSaveFileTitle, QStringLiteral("."),
                       QStringLiteral("Tenrec (*.ZBu)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("ZBu"));
    // Cancelling, or accepting with no file selected, gives no path.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return std::filesystem::path(dialog.selectedFiles().constFirst().toStdString());
}

}  // namespace tenrec::ui
