/*
 * The main window builds its menus, toolbar, packet list, two docks and status panes around a
 * document that it owns and that reports through a queued sink. Worker threads report through that
 * sink as posted events; customEvent sends each one to its handler, and every application message
 * ends in RefreshCommandStates. That call rebuilds the FrameState from the document's flags, the
 * monitor and the list, then applies it to the commands and the idle text. Code that replaces the
 * document calls BeforeDocumentChange first and AfterDocumentChange after, which decides whether
 * an analysis report is awaited. Three timers drive the status blink, retries of a view reset and
 * the selection of the first row after an analysis.
 */
#include "app/ui/frame/main_frame.h"

#include <QAction>
#include <QCloseEvent>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>
#include <algorithm>

#include "app/frame/analysis_done.h"
#include "app/frame/idle_message.h"
#include "app/frame/selected_wrapper.h"
#include "app/ui/detail_panes/detail_panes.h"
#include "app/ui/detail_panes/information_pane.h"
#include "app/ui/frame/frame_commands.h"
#include "app/ui/frame/frame_events.h"
#include "app/ui/frame/queued_document_sink.h"
#include "app/ui/frame/status_panes.h"
#include "app/ui/monitoring/monitor_commands.h"
#include "app/ui/navigation/navigation_commands.h"
#include "app/ui/packet_list/packet_list_view.h"
#include "app/ui/shell/message_box.h"

namespace tenrec::ui {
namespace {

// Both the placeholder's size and the size each dock is given in both orientations in BuildWindow.
constexpr int kDockSize = 200;

// The length is passed explicitly, so a string_view that is not null-terminated converts
// correctly.
QString Utf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

/// An empty docking pane of 200 x 200 pixels until the detail panes fill it.
QDockWidget* MakeDock(const QString& name, QMainWindow& window) {
    // The object name equals the title so that QMainWindow::saveState and restoreState can
    // identify the dock.
    auto* dock = new QDockWidget(name, &window);
    dock->setObjectName(name);
    dock->setAllowedAreas(Qt::AllDockWidgetAreas);
    // Stands in only until BuildWindow sets a detail pane as the dock's widget.
    auto* placeholder = new QWidget(dock);
    placeholder->resize(kDockSize, kDockSize);
    dock->setWidget(placeholder);
    return dock;
}

}  // namespace

MainFrame::MainFrame(const frame::StartupConfig& config, frame::RecentFiles& recentFiles, QWidget* parent)
    : QMainWindow(parent),
      m_config(config),
      m_recent(recentFiles),
      m_presenter([this](const document::UserMessage& message) {
          // The default presenter shows a real box and counts only OK or Yes as consent; anything
          // else is a refusal.
          const auto answer = ShowUserMessage(this, message);
          return answer == QMessageBox::Ok || answer == QMessageBox::Yes;
      }) {
    // The sink is created first because the document is constructed with a reference to it. The
    // document reports through four callbacks: a message, the window title, a reset of the views
    // with the panes inactive, and the hiding of both docks.
    m_sink = std::make_unique<QueuedDocumentSink>(
        *this, SinkTarget{
                   [this](const document::UserMessage& message) { Present(message); },
                   [this](std::string_view title) { setWindowTitle(Utf8(title)); },
                   [this] { RequestViewReset(false); },
                   [this] {
                       m_informationDock->hide();
                       m_dataDock->hide();
                   },
               });
    // Created before BuildWindow, because the list and the detail panes are built on *m_doc.
    m_doc = std::make_unique<document::CTenrecDoc>(*m_sink, m_config.tempFolder);
    // This order is needed: BuildWindow creates the list, panes and commands that ConnectList
    // wires, and ConnectMonitoring passes the list and the sink to MonitorCommands.
    BuildWindow();
    ConnectList();
    ConnectMonitoring();

    m_blinkTimer.setObjectName(QStringLiteral("statusBlinkTimer"));
    m_resetRetryTimer.setObjectName(QStringLiteral("viewResetRetryTimer"));
    // These two intervals are fixed here, so start() without an argument uses them; the blink
    // timer gets its period at each start in OnStatusText.
    m_resetRetryTimer.setInterval(frame::ViewReset::kRetryPeriod);
    m_firstRowTimer.setObjectName(QStringLiteral("firstRowTimer"));
    m_firstRowTimer.setInterval(frame::FirstRowSelection::kPeriod);
    connect(&m_blinkTimer, &QTimer::timeout, this, &MainFrame::OnBlinkTick);
    connect(&m_resetRetryTimer, &QTimer::timeout, this, &MainFrame::OnViewResetRetryTick);
    connect(&m_firstRowTimer, &QTimer::timeout, this, &MainFrame::OnFirstRowTick);

    // The list is prepared before the document starts empty; the recent files and the command
    // states are then applied to the menus.
    m_list->InitialUpdate();
    m_doc->NewDocument();
    m_commands->SetRecentFiles(m_recent.Entries());
    RefreshCommandStates();
}

MainFrame::~MainFrame() {
    // A run still recording is ended while the document and the sink it reports to exist.
    delete m_monitor;
    // Nulled so that the null checks in CurrentState and the menu hook see the monitor as gone.
    m_monitor = nullptr;
    // Stopped so that no tick can reach the list or the document while they are being destroyed.
    m_blinkTimer.stop();
    m_resetRetryTimer.stop();
    m_firstRowTimer.stop();
    // Waits for the analysis and deletes the temporary capture; the list goes before the
    // document it reads.
    m_doc->CloseDocument();
    delete m_list;
    // CurrentState and the timer handlers test m_list for null, so they skip the list once it is
    // deleted.
    m_list = nullptr;
    // Reset here rather than by member destruction, so the document ends while the sink it posts
    // through still exists.
    m_doc.reset();
}

void MainFrame::BuildWindow() {
    setAcceptDrops(true);
    resize(1200, 760);

    m_commands = new FrameCommands(this);
    m_commands->BuildMenuBar(*menuBar());
    m_commands->BuildToolbar(*this);
    // Every menu, toolbar and key command passes through ExecuteCommand, which first checks that
    // the command is enabled.
    connect(m_commands, &FrameCommands::commandTriggered, this, &MainFrame::ExecuteCommand);
    // The state is refreshed just before a menu opens, so its items match the moment of display.
    connect(m_commands, &FrameCommands::menuAboutToShow, this, [this] {
        // Whether ending connection-time logging is offered is asked of the devices each time.
        if (m_monitor != nullptr) m_monitor->RescanBootLog();
        RefreshCommandStates();
    });

    m_list = new PacketListView(*m_doc, this);
    setCentralWidget(m_list);

    setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowTabbedDocks |
                   QMainWindow::AllowNestedDocks);
    m_informationDock = MakeDock(QStringLiteral("Information"), *this);
    m_dataDock = MakeDock(QStringLiteral("Data"), *this);
    m_detailPanes = new DetailPanes(*m_doc, this);
    m_informationDock->setWidget(&m_detailPanes->Information());
    m_dataDock->setWidget(&m_detailPanes->Data());
    addDockWidget(Qt::LeftDockWidgetArea, m_informationDock);
    addDockWidget(Qt::RightDockWidgetArea, m_dataDock);
    // Sized in both orientations, so the docks start at 200 pixels whether they end up side by
    // side or stacked.
    resizeDocks({m_informationDock, m_dataDock}, {kDockSize, kDockSize}, Qt::Horizontal);
    resizeDocks({m_informationDock, m_dataDock}, {kDockSize, kDockSize}, Qt::Vertical);
    // Docked, the data pane keeps its 200 pixels (or what the user made of them); floated, by a
    // double click on its title, it opens as wide as whole dump rows.
    connect(m_dataDock, &QDockWidget::topLevelChanged, this, [this](bool floating) {
        // Docking back leaves the size as it is.
        if (!floating) return;
        // The floating window takes its geometry once shown (later on a real display than on
        // a virtual one): the fit is tried again until the dumps have settled into it.
        const auto fit = [this] {
            // A delayed call may run after the dock was docked again or hidden; it then does
            // nothing.
            if (!m_dataDock->isFloating() || !m_dataDock->isVisible()) return;
            // A positive MissingWidth is the shortfall for whole dump rows: at a width of 400 with
            // 120 missing, the dock grows to 520.
            const int missing = m_detailPanes->Data().MissingWidth();
            if (missing > 0) m_dataDock->resize(m_dataDock->width() + missing, m_dataDock->height());
            // Widened to the right, a pane docked at the right edge would reach past the screen.
            const QScreen* screen = m_dataDock->screen();
            if (screen == nullptr) return;
            const QRect room = screen->availableGeometry();
            // For example, with the frame's right edge at 2000 and the screen's usable right edge
            // at 1919, the overhang is 81 and the dock moves 81 pixels left, but never past the
            // screen's left edge.
            const int overhang = m_dataDock->frameGeometry().right() - room.right();
            if (overhang > 0)
                m_dataDock->move(std::max(room.left(), m_dataDock->x() - overhang), m_dataDock->y());
        };
        // Four tries at 0, 100, 300 and 700 ms; a try after the fit holds finds nothing missing
        // and no overhang, so it changes nothing. With this as the context, the calls are dropped
        // if the frame is destroyed.
        for (const int delayMs : {0, 100, 300, 700}) QTimer::singleShot(delayMs, this, fit);
    });

    m_panes = std::make_unique<StatusPanes>(*statusBar());
    statusBar()->setSizeGripEnabled(true);
}

void MainFrame::ConnectList() {
    // The navigation's messages go through Present, which reads m_presenter at each call, so a
    // presenter replaced later also applies to them.
    m_navigation = new NavigationCommands(
        *m_doc, *m_list, *this, [this](const document::UserMessage& message) { return Present(message); });
    connect(m_list, &PacketListView::packetSelected, this, &MainFrame::OnPacketSelected);
    // The first argument is ignored; only the offset and length are highlighted in the data pane.
    connect(m_navigation, &NavigationCommands::dataFound, m_detailPanes,
            [this](std::uint32_t, std::uint32_t offset, std::uint32_t length) {
                m_detailPanes->HighlightData(offset, length);
            });
    // Marks requested from the list go through ToggleMark, which does nothing unless the frame is
    // idle.
    connect(m_list, &PacketListView::markRequested, this, &MainFrame::ToggleMark);
    connect(m_list, &PacketListView::contextMenuRequested, this,
            [this](const QPoint& globalPos) { m_commands->ExecListPopup(globalPos, CurrentState()); });
}

void MainFrame::ConnectMonitoring() {
    MonitorFrameHooks hooks;
    hooks.present = [this](const document::UserMessage& message) { return Present(message); };
    // The discard question has been asked by the command itself.
    hooks.newDocument = [this] {
        BeforeDocumentChange();
        m_doc->NewDocument();
        AfterDocumentChange();
        ScrollListToLeft();
    };
    hooks.openCapture = [this](const std::filesystem::path& path) {
        BeforeDocumentChange();
        m_doc->SetCapturedFile(path);
        // The result is not needed: AfterDocumentChange reads whether a data file loaded.
        static_cast<void>(m_doc->OpenCapturedFile());
        AfterDocumentChange();
        ScrollListToLeft();
    };
    hooks.clearStatus = [this] {
        m_blink.Clear();
        ShowBlink();
        m_blinkTimer.stop();
    };
    hooks.stateChanged = [this] { RefreshCommandStates(); };
    // Only the flag is set; a refresh follows through stateChanged, whereas SetBootLogActive
    // refreshes itself.
    hooks.bootLogActive = [this](bool active) { m_bootLogActive = active; };
    hooks.dataPatternChosen = [this](std::span<const std::uint8_t> pattern) {
        navigation::SearchState& search = m_navigation->State();
        // The pattern is cut to the capacity of the search buffer: with a 32-byte buffer, a
        // 40-byte pattern keeps its first 32 bytes and dataLength becomes 32. An empty pattern
        // leaves the search unchanged.
        const std::size_t length = std::min(pattern.size(), search.dataPattern.size());
        if (length == 0) return;
        search.dataLength = static_cast<std::uint8_t>(length);
        std::copy_n(pattern.begin(), length, search.dataPattern.begin());
    };
    // Built last, since it takes the list, the sink and the document.
    m_monitor = new MonitorCommands(*this, *m_doc, *m_sink, *m_list, std::move(hooks),
                                    {m_config.maxAppSizeMB, m_config.maxDriverSizeMB, nullptr});
}

// --- state -------------------------------------------------------------------------------------

frame::FrameState MainFrame::CurrentState() const {
    document::ApplicationFlags& flags = m_doc->Flags();
    frame::FrameState state;
    // Stop and pause follow the capturing threads alone; a run being set up (its start dialog
    // open), saved or between its steps only keeps everything else from touching the document.
    state.monitoring = flags.monitoringRunning.load();
    // Null during destruction, which is read here as not busy.
    state.runBusy = m_monitor != nullptr && m_monitor->Busy();
    state.analysing = flags.analysisRunning.load(std::memory_order_acquire);
    state.dataFileLoaded = flags.dataFileLoaded.load();
    // Treated as empty both without a data file and with a stream of length zero.
    state.streamEmpty = !m_doc->HasDataFile() || m_doc->StreamLength() == 0;
    state.bulkOnlyDevice = frame::IsBulkOnlyCapture(m_doc->Info());
    state.bootLogActive = m_bootLogActive;
    state.displayPaused = flags.displayPaused.load();
    // Without a list, elapsed time is assumed.
    state.clockMode = m_list != nullptr && m_list->TimeMode() == packet_list::TimeMode::Clock;
    state.selected = m_selected;
    return state;
}

void MainFrame::RefreshCommandStates() {
    const frame::FrameState state = CurrentState();
    m_commands->Apply(state);
    // Rebuilt at every change rather than only when the document asks, so the pane never
    // keeps "Monitoring now..." or an empty text after the frame returns to idle.
    UpdateIdleMessage(state);
    // The list shows the busy cursor over its rows while an analysis runs, on its own tick.
}

void MainFrame::SetBootLogActive(bool active) {
    m_bootLogActive = active;
    RefreshCommandStates();
}

void MainFrame::SetMessagePresenter(MessagePresenter presenter) { m_presenter = std::move(presenter); }

QAction* MainFrame::CommandAction(frame::CommandId id) const { return m_commands->Action(id); }

// With no presenter, every question counts as declined.
bool MainFrame::Present(const document::UserMessage& message) {
    return m_presenter ? m_presenter(message) : false;
}

// --- posted messages ---------------------------------------------------------------------------

void MainFrame::customEvent(QEvent* event) {
    // Each event class has its own registered type, so comparing types selects the class for the
    // cast.
    if (event->type() == AppMessageEvent::EventType()) {
        const auto& posted = static_cast<const AppMessageEvent&>(*event);
        switch (posted.Message()) {
            case document::AppMessage::WM_APP_PROGRESS:
                OnProgress(posted.WParam(), posted.LParam());
                break;
            case document::AppMessage::WM_APP_ANALYSIS_DONE:
                // The analysis result and the monitor status travel in LParam and are narrowed to
                // 32 bits.
                OnAnalysisDone(static_cast<std::uint32_t>(posted.LParam()));
                break;
            case document::AppMessage::WM_APP_MONITOR_DONE:
                OnMonitorDone(static_cast<std::uint32_t>(posted.LParam()));
                break;
            case document::AppMessage::WM_APP_STATUS_TEXT:
                break;  // arrives as a StatusTextEvent with its text
            case document::AppMessage::WM_APP_STATUS_REFRESH:
                OnStatusRefresh();
                break;
        }
        // After any application message the command states are rebuilt, so a finished analysis or
        // run re-enables its commands.
        RefreshCommandStates();
        return;
    }
    if (event->type() == StatusTextEvent::EventType()) {
        const auto& posted = static_cast<const StatusTextEvent&>(*event);
        OnStatusText(posted.Text(), posted.Colour());
        return;
    }
    if (event->type() == UserMessageEvent::EventType()) {
        // The answer is dropped; the worker that posted the message does not wait for it.
        Present(static_cast<const UserMessageEvent&>(*event).Message());
        return;
    }
    // Types this frame does not handle go to the base class.
    QMainWindow::customEvent(event);
}

void MainFrame::OnProgress(std::uintptr_t wParam, std::intptr_t lParam) {
    // The pane is redrawn only when ApplyProgressMessage reports that the progress data changed.
    if (frame::ApplyProgressMessage(m_progress, wParam, lParam)) m_panes->SetProgress(m_progress);
}

void MainFrame::OnAnalysisDone(std::uint32_t result) {
    // Only the analysis this frame started and still waits for; a newer one reports itself.
    if (!m_analysisPending || m_doc->Flags().analysisRunning.load(std::memory_order_acquire)) return;
    m_analysisPending = false;
    m_navigation->OnAnalysisDone();
    m_blink.Clear();
    ShowBlink();
    m_blinkTimer.stop();

    // The failure message comes first, if any. With rows to show, the views reset with active
    // panes and the first-row selection begins; only without rows is the no-packets message shown.
    const frame::AnalysisDoneOutcome outcome = frame::DecideAnalysisDone(result, m_doc->RowCount());
    if (outcome.failure) Present(*outcome.failure);
    if (outcome.showRows) {
        RequestViewReset(true);
        // Started after the reset request, because ResetViewsNow stops this timer.
        m_viewReset.FirstRow().Start();
        m_firstRowTimer.start();
        return;
    }
    if (outcome.noPackets) Present(*outcome.noPackets);
}

void MainFrame::OnMonitorDone(std::uint32_t status) {
    m_blink.Clear();
    ShowBlink();
    m_blinkTimer.stop();
    // The report, the save and the opening of the capture.
    m_monitor->OnMonitorDone(status);
}

void MainFrame::OnStatusText(const std::string& text, std::uint32_t colour) {
    m_blink.SetText(text, colour);
    ShowBlink();
    // Text with a blink period keeps the timer running at that period; steady text stops it.
    if (const auto period = m_blink.TimerPeriod()) {
        m_blinkTimer.start(*period);
    } else {
        m_blinkTimer.stop();
    }
}

void MainFrame::OnStatusRefresh() { UpdateIdleMessage(CurrentState()); }

void MainFrame::UpdateIdleMessage(const frame::FrameState& state) {
    // The idle text also depends on the document's monitor settings for free run and monitor mode.
    const document::MonitorSettings& monitor = m_doc->Info().settings.Monitor;
    // "Monitoring now..." only once a run captures: not while the start dialog is open.
    m_panes->SetMessage(frame::IdleMessageText(
        {state.monitoring, state.dataFileLoaded, monitor.FreeRun, monitor.MonitorMode}));
}

// --- timers ------------------------------------------------------------------------------------

void MainFrame::ShowBlink() { m_panes->SetStatus(m_blink.PaneText(), m_blink.PaneColour()); }

void MainFrame::OnBlinkTick() {
    m_blink.Tick();
    ShowBlink();
    // The timer stops once the blink no longer needs a period.
    if (!m_blink.TimerPeriod()) m_blinkTimer.stop();
}

void MainFrame::OnViewResetRetryTick() {
    // RetryTick is told whether the list exists and returns the panes' active flag once the reset
    // may run.
    if (const std::optional<bool> active = m_viewReset.RetryTick(m_list != nullptr)) {
        m_resetRetryTimer.stop();
        ResetViewsNow(*active);
        return;
    }
    if (!m_viewReset.RetryPending()) m_resetRetryTimer.stop();
}

void MainFrame::OnFirstRowTick() {
    bool selected = false;
    // Row 0 is tried only when there are rows and a list; on success the list takes the focus.
    // AfterTick, told whether this tick selected, decides whether to keep ticking.
    if (m_doc->RowCount() != 0 && m_list != nullptr) {
        selected = m_list->SelectRow(0);
        if (selected) m_list->setFocus(Qt::OtherFocusReason);
    }
    if (!m_viewReset.FirstRow().AfterTick(selected)) m_firstRowTimer.stop();
}

// --- view reset --------------------------------------------------------------------------------

void MainFrame::RequestViewReset(bool active) {
    // ViewReset decides from whether the list exists: reset now, or retry on the timer until it
    // can.
    switch (m_viewReset.Request(active, m_list != nullptr)) {
        case frame::ViewReset::Action::ResetNow:
            // Stopped so that an earlier retry cannot repeat this reset.
            m_resetRetryTimer.stop();
            ResetViewsNow(active);
            break;
        case frame::ViewReset::Action::WaitForView:
            m_resetRetryTimer.start();
            break;
    }
}

// The docks are shown only with active panes; the selection is cleared and the pending first-row
// selection is dropped.
void MainFrame::ResetViewsNow(bool active) {
    m_detailPanes->ResetPanes(active);
    m_informationDock->setVisible(active);
    m_dataDock->setVisible(active);
    m_list->InitialUpdate();
    m_viewReset.Performed(active);
    m_firstRowTimer.stop();
    m_selected = frame::SelectedWrapper::None;
}

void MainFrame::BeforeDocumentChange() {
    m_viewReset.DocumentChanging();
    m_firstRowTimer.stop();
    // Cleared so that a late analysis report from the old document is ignored.
    m_analysisPending = false;
}

void MainFrame::AfterDocumentChange() {
    // An analysis report is awaited only when the new document has a loaded data file.
    m_analysisPending = m_doc->HasDataFile() && m_doc->Flags().dataFileLoaded.load();
    RefreshCommandStates();
}

void MainFrame::ScrollListToLeft() { m_list->horizontalScrollBar()->setValue(0); }

void MainFrame::OnPacketSelected(std::uint32_t row, std::uint32_t packetNumber) {
    m_viewReset.Current() = {row, packetNumber};
    m_navigation->OnSelectionChanged();
    const document::Packet packet = m_doc->GetPacket(row, document::ViewSlot::Selection);
    // The wrapper is derived from the record and the document's info; it feeds the command states.
    m_selected = frame::WrapperOf(packet.record, m_doc->Info());
    // The panes show the packet only when they follow the selection and the packet was found.
    if (PanesActive() && packet.Found()) m_detailPanes->ShowSelection(packet.record, row, packetNumber);
    RefreshCommandStates();
}

// --- closing and dropping ----------------------------------------------------------------------

void MainFrame::closeEvent(QCloseEvent* event) {
    // Closing is refused while monitoring or analysing, and when the user keeps unsaved changes;
    // aboutToClose is emitted only for a close that is accepted.
    if (!Idle() || !ConfirmUnsavedChanges()) {
        event->ignore();
        return;
    }
    emit aboutToClose();
    event->accept();
}

namespace {

/// The first local file among dropped URLs.
std::optional<std::filesystem::path> DroppedFile(const QMimeData* mime) {
    // Only the first local file counts; other URLs are skipped.
    if (mime == nullptr || !mime->hasUrls()) return std::nullopt;
    for (const QUrl& url : mime->urls()) {
        if (url.isLocalFile()) return std::filesystem::path(url.toLocalFile().toStdString());
    }
    return std::nullopt;
}

}  // namespace

void MainFrame::dragEnterEvent(QDragEnterEvent* event) {
    if (Idle() && DroppedFile(event->mimeData())) {
        event->acceptProposedAction();
        return;
    }
    event->ignore();
}

void MainFrame::dragMoveEvent(QDragMoveEvent* event) {
    // Checked again on each move, since the frame may stop being idle during the drag.
    if (Idle() && DroppedFile(event->mimeData())) {
        event->acceptProposedAction();
        return;
    }
    event->ignore();
}

void MainFrame::dropEvent(QDropEvent* event) {
    // A drop while monitoring or analysing would replace the document under running threads.
    const std::optional<std::filesystem::path> file = DroppedFile(event->mimeData());
    if (!Idle() || !file) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // The result is not needed; OpenFile checks the idle state again and asks about unsaved
    // changes.
    static_cast<void>(OpenFile(*file, true));
}

}  // namespace tenrec::ui
