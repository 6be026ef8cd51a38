#pragma once
// The window's monitoring commands: start (32772), stop (32773), display pause (32774), the end
// of a run (WM_APP_MONITOR_DONE) and the end of connection-time logging (32856), carried out
// by the Qt-free MonitorFlow with the real dialogs, the save dialog, timers for its pauses and
// the packet list fed from the run's live ring. The frame owns one and calls it.

#include <QObject>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "app/document/document_sink.h"
#include "app/document/tenrec_doc.h"
#include "app/monitoring/monitor_flow.h"

class QWidget;

namespace tenrec::ui {

class PacketListView;

/// What the frame does for the commands.
struct MonitorFrameHooks {
    std::function<bool(const document::UserMessage&)> present;      // a message box; true for OK or Yes
    std::function<void()> newDocument;                              // the new-document command
    std::function<void(const std::filesystem::path&)> openCapture;  // open a written capture and analyse it
    std::function<void()> clearStatus;                              // status text off, blinking stopped
    std::function<void()> stateChanged;                             // command states again
    std::function<void(std::span<const std::uint8_t>)> dataPatternChosen;  // the data search's pattern
    std::function<void(bool)> bootLogActive;  // whether some device logs since its connection
};

class MonitorCommands : public QObject {
    Q_OBJECT
public:
    MonitorCommands(QWidget& window, document::CTenrecDoc& doc, document::DocumentSink& sink,
                    PacketListView& list, MonitorFrameHooks hooks, monitoring::MonitorFlowConfig config);
    ~MonitorCommands() override;

    void Start() { m_flow->Start(); }
    void Stop() noexcept { m_flow->Stop(); }
    void TogglePause() noexcept { m_flow->TogglePause(); }
    void EndBootLog() { m_flow->EndBootLog(); }
    void OnMonitorDone(std::uint32_t status) { m_flow->OnMonitorDone(status); }

    /// Scans the control devices again for one logging since its connection and tells the frame
    /// (ending that logging is offered only then). Skipped while a run is under way.
    void RescanBootLog();

    /// A run is being set up, records, is saved or waits for a pause to end.
    [[nodiscard]] bool Busy() const noexcept { return m_flow->Busy(); }
    [[nodiscard]] monitoring::MonitorFlow& Flow() noexcept { return *m_flow; }

    /// Replace the dialogs (tests drive the window without modal dialogs).
    using StartDialog =
        std::function<std::optional<monitoring::MonitorStartChoice>(const monitoring::MonitorStartInput&)>;
    using BootLogStopDialog = std::function<std::optional<monitoring::BootLogStopChoice>()>;
    using SavePathChooser = std::function<std::optional<std::filesystem::path>()>;
    void SetStartDialog(StartDialog dialog) { m_startDialog = std::move(dialog); }
    void SetBootLogStopDialog(BootLogStopDialog dialog) { m_bootLogStopDialog = std::move(dialog); }
    void SetSavePathChooser(SavePathChooser chooser) { m_savePathChooser = std::move(chooser); }

signals:
    /// The capture of a run has been saved to `path` and is being opened.
    void captureSaved(const QString& path);
    /// A run's threads have started.
    void runStarted();

private:
    [[nodiscard]] std::optional<std::filesystem::path> ChooseSavePath();

    QWidget& m_window;
    PacketListView& m_list;
    MonitorFrameHooks m_hooks;
    StartDialog m_startDialog;
    BootLogStopDialog m_bootLogStopDialog;
    SavePathChooser m_savePathChooser;
    std::unique_ptr<monitoring::MonitorFlow> m_flow;
    document::ApplicationFlags& m_flags;
    bool m_wasBusy = false;
};

}  // namespace tenrec::ui
