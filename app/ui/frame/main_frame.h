#pragma once
// CMainFrame: the single main window: menu bar, toolbar "標準", the docks "Information" and
// "Data", the status bar with its message, status and progress panes, and the packet list as
// its client. It owns the document and carries out the commands.

#include <QMainWindow>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/document/document_sink.h"
#include "app/document/tenrec_doc.h"
#include "app/frame/command_state.h"
#include "app/frame/progress_pane.h"
#include "app/frame/recent_files.h"
#include "app/frame/startup_config.h"
#include "app/frame/status_blink.h"
#include "app/frame/view_reset.h"

class QDockWidget;

namespace tenrec::ui {

class DetailPanes;
class FrameCommands;
class MonitorCommands;
class NavigationCommands;
class PacketListView;
class QueuedDocumentSink;
class StatusPanes;

class MainFrame : public QMainWindow {
    Q_OBJECT
public:
    /// Shows a message box; true for OK or Yes. Replaceable so that tests see the messages
    /// instead of modal boxes.
    using MessagePresenter = std::function<bool(const document::UserMessage&)>;

    MainFrame(const frame::StartupConfig& config, frame::RecentFiles& recentFiles, QWidget* parent = nullptr);
    ~MainFrame() override;

    /// Opens a capture data file as the document (command line, recent list, drop). Refused,
    /// returning false, unless the frame is idle. False too when the file does not exist
    /// (after message 120).
    bool OpenCaptureFile(const std::filesystem::path& path);

    /// Runs command `id` as the menu would; a command that is disabled now does nothing.
    void ExecuteCommand(frame::CommandId id);

    /// The frame's state as the commands see it, read from the document and the list now.
    [[nodiscard]] frame::FrameState CurrentState() const;
    /// Applies the command states of CurrentState() to the menus, the toolbar and the idle
    /// message. Called after every change the frame makes; callers that change the document's
    /// flags themselves call it too.
    void RefreshCommandStates();

    /// Whether some device logs since its connection (from the device scan), which enables
    /// ending that logging.
    void SetBootLogActive(bool active);

    void SetMessagePresenter(MessagePresenter presenter);

    [[nodiscard]] document::CTenrecDoc& Document() noexcept { return *m_doc; }
    [[nodiscard]] PacketListView& ListView() noexcept { return *m_list; }
    [[nodiscard]] QDockWidget& InformationDock() noexcept { return *m_informationDock; }
    [[nodiscard]] QDockWidget& DataDock() noexcept { return *m_dataDock; }
    /// The panes in the two docks.
    [[nodiscard]] DetailPanes& Panes() noexcept { return *m_detailPanes; }
    [[nodiscard]] QAction* CommandAction(frame::CommandId id) const;
    /// Searches, jumps and the filter dialog, with the program's search state.
    [[nodiscard]] NavigationCommands& Navigation() noexcept { return *m_navigation; }
    /// The monitoring commands, with their run.
    [[nodiscard]] MonitorCommands& Monitoring() noexcept { return *m_monitor; }
    /// The packet the list last selected (none after every view reset).
    [[nodiscard]] const frame::CurrentPacket& CurrentPacket() const noexcept { return m_viewReset.Current(); }
    /// Whether the detail panes follow the selection (set by a view reset after an analysis).
    [[nodiscard]] bool PanesActive() const noexcept { return m_viewReset.PanesActive(); }

signals:
    /// The window accepted a close request (idle); the shell saves the window state now.
    void aboutToClose();
    /// The recent-file list changed; the shell writes it to the profile.
    void recentFilesChanged();

protected:
    void customEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    enum class OpenResult { Opened, NotFound, Refused };

    void BuildWindow();
    void ConnectList();
    void ConnectMonitoring();

    // Posted messages.
    void OnProgress(std::uintptr_t wParam, std::intptr_t lParam);
    void OnAnalysisDone(std::uint32_t result);
    void OnMonitorDone(std::uint32_t status);
    void OnStatusText(const std::string& text, std::uint32_t colour);
    void OnStatusRefresh();
    void UpdateIdleMessage(const frame::FrameState& state);

    // Timers 1211, 1245, 1251.
    void OnBlinkTick();
    void OnViewResetRetryTick();
    void OnFirstRowTick();
    void ShowBlink();

    // View reset and document changes.
    void RequestViewReset(bool active);
    void ResetViewsNow(bool active);
    void BeforeDocumentChange();
    void AfterDocumentChange();
    /// Another capture (or none) replaces the document: the list starts at its left edge, not
    /// where the previous capture was scrolled sideways. A filter change keeps the position.
    void ScrollListToLeft();
    void OnPacketSelected(std::uint32_t row, std::uint32_t packetNumber);

    // Commands.
    void FileNew();
    void FileOpen();
    void FileSave();
    void FileSaveAs();
    void SaveTo(const std::filesystem::path& path);
    void OpenRecentFile(std::size_t index);
    void ImportPcap();
    void RunExport(frame::CommandId id);
    void Stop();
    void ToggleDisplayPause();
    void ToggleClockTime();
    void ToggleMark(std::uint32_t row);
    void ShowVersion();
    OpenResult OpenFile(const std::filesystem::path& path, bool addToRecent);
    void RememberRecent(const std::filesystem::path& path);
    void ForgetRecent(const std::filesystem::path& path);

    bool Present(const document::UserMessage& message);
    /// Whether the open capture may be replaced or closed: true unless the user changed its
    /// marks or comment and answers No to keep it for saving.
    [[nodiscard]] bool ConfirmUnsavedChanges();
    [[nodiscard]] bool Idle() const { return frame::IsIdle(CurrentState()); }

    const frame::StartupConfig m_config;
    frame::RecentFiles& m_recent;
    MessagePresenter m_presenter;

    // Declared before the document: the document's worker posts through it until the
    // document is gone.
    std::unique_ptr<QueuedDocumentSink> m_sink;
    std::unique_ptr<document::CTenrecDoc> m_doc;

    PacketListView* m_list = nullptr;
    QDockWidget* m_informationDock = nullptr;
    QDockWidget* m_dataDock = nullptr;
    std::unique_ptr<StatusPanes> m_panes;
    FrameCommands* m_commands = nullptr;
    DetailPanes* m_detailPanes = nullptr;
    NavigationCommands* m_navigation = nullptr;
    MonitorCommands* m_monitor = nullptr;

    // One timer per purpose, so that stopping one never stops another.
    // Children of the window, so that they can be found by name.
    QTimer m_blinkTimer{this};       // 1211
    QTimer m_resetRetryTimer{this};  // 1245
    QTimer m_firstRowTimer{this};    // 1251

    frame::StatusBlink m_blink;
    frame::ProgressPane m_progress;
    frame::ViewReset m_viewReset;
    frame::SelectedWrapper m_selected = frame::SelectedWrapper::None;
    bool m_bootLogActive = false;
    // An analysis this frame started has not reported its end yet; a report of an analysis
    // whose document was replaced since is ignored.
    bool m_analysisPending = false;
};

}  // namespace tenrec::ui
