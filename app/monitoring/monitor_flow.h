#pragma once
// Monitoring from the window without widgets: the start loop, the stop, the end of a run (its
// report, the save loop, the opening of the saved capture) and the end of connection-time
// logging, over the engine's MonitorRun. Dialogs, questions, the file chooser, timers and the
// document changes are the window's, reached through MonitorFlowUi, so the flows run headless.
//
// Nothing here blocks the window for a run: the stop only asks the threads to end; they post
// WM_APP_MONITOR_DONE, whose handler joins them. Pauses between steps are timer continuations,
// and the flow counts as busy (every command that touches the document disabled) meanwhile.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "app/document/document_sink.h"
#include "app/document/tenrec_doc.h"
#include "app/engine/monitor_run.h"
#include "app/monitoring/boot_log_stop_model.h"
#include "app/monitoring/live_list_feed.h"
#include "app/monitoring/start_dialog_io.h"

namespace tenrec::monitoring {

/// The pause after the discard question's new document, before the start dialog.
inline constexpr std::chrono::milliseconds kAfterNewDocumentPause{500};
/// The pause after a run's monitoring object is gone, before the capture is opened.
inline constexpr std::chrono::milliseconds kAfterRunPause{1000};

/// What the flows ask of the window.
struct MonitorFlowUi {
    /// A message box; true for OK or Yes.
    std::function<bool(const document::UserMessage&)> showMessage;
    /// The monitor start dialog; nothing for "キャンセル".
    std::function<std::optional<MonitorStartChoice>(const MonitorStartInput&)> startDialog;
    /// The end-of-logging dialog; nothing for "キャンセル".
    std::function<std::optional<BootLogStopChoice>()> bootLogStopDialog;
    /// The save dialog after monitoring (title "IDS_SELECT_SAVE_FILE"); nothing when cancelled.
    std::function<std::optional<std::filesystem::path>()> chooseSavePath;
    /// Runs `then` after `delay` on the window's thread (a timer); tests may run it at once.
    std::function<void(std::chrono::milliseconds delay, std::function<void()> then)> continueAfter;
    /// The new-document operation of the window (views reset with it).
    std::function<void()> newDocument;
    /// Opens the capture just written (`path`) as the document; its analysis follows.
    std::function<void(const std::filesystem::path& path)> openCapture;
    /// A run begins to feed `ring`: the list reads its live rows there from now on.
    std::function<void(const packet_list::LiveRing& ring)> runStarting;
    /// The run is over and nothing of it will be shown: the list is emptied.
    std::function<void()> listEmptied;
    /// The status pane's text is cleared and its blinking stopped.
    std::function<void()> clearStatus;
    /// The start dialog chose a trigger data pattern: the data search's default pattern.
    std::function<void(std::span<const std::uint8_t> pattern)> dataPatternChosen;
    /// The busy state or the document's flags changed: command states again.
    std::function<void()> stateChanged;
    /// Starts the run's threads (MonitorRun::StartThreads); replaceable so that tests can make
    /// it fail as the system may.
    std::function<void(engine::MonitorRun& run)> startThreads;
};

/// Limits and remembered choices of the start dialog.
struct MonitorFlowConfig {
    std::uint32_t maxAppMb = 480;
    std::uint32_t maxDriverMb = 300;
    /// The control devices the start dialog lists; null for the system's.
    DeviceScanner* scanner = nullptr;
};

/// How the save after a run ended.
enum class SaveOutcome {
    Saved,      // written; opened as the document
    Empty,      // nothing was captured (message 64205)
    Discarded,  // the user agreed to lose it (message 953 answered Yes)
};

class MonitorFlow {
public:
    /// `sink` is the one the run reports through (the document's window); `doc` holds the
    /// settings, the flags and the header information of the capture.
    MonitorFlow(document::CTenrecDoc& doc, document::DocumentSink& sink, MonitorFlowUi ui,
                MonitorFlowConfig config = {});
    ~MonitorFlow();
    MonitorFlow(const MonitorFlow&) = delete;
    MonitorFlow& operator=(const MonitorFlow&) = delete;

    /// Command 32772.
    void Start();
    /// Command 32773 while monitoring: asks the run to end; WM_APP_MONITOR_DONE follows.
    void Stop() noexcept;
    /// Command 32774: the display-paused flag.
    void TogglePause() noexcept;
    /// WM_APP_MONITOR_DONE with the run's mStatus. Ignored without a run of this flow (a run
    /// whose threads could not all start has already been ended and reported).
    void OnMonitorDone(std::uint32_t status);
    /// Command 32856.
    void EndBootLog();

    /// A run is set up, running, ending or waiting for a continuation: the window is not idle.
    [[nodiscard]] bool Busy() const noexcept { return m_busy; }
    /// The live list's ring (reset at every start).
    [[nodiscard]] const packet_list::LiveRing& Ring() const noexcept { return m_feed.Ring(); }
    /// What feeds the live list (its counts measure a run's throughput).
    [[nodiscard]] const LiveListFeed& Feed() const noexcept { return m_feed; }
    /// The run while there is one.
    [[nodiscard]] engine::MonitorRun* Run() const noexcept { return m_run.get(); }
    /// How the last save ended, and where it went.
    [[nodiscard]] std::optional<SaveOutcome> LastSave() const noexcept { return m_lastSave; }
    [[nodiscard]] const std::filesystem::path& LastSavePath() const noexcept { return m_lastSavePath; }
    /// The device chosen last in the start dialog.
    [[nodiscard]] int DeviceIndex() const noexcept { return m_deviceIndex; }

private:
    void AskDiscardThen(void (MonitorFlow::*next)());
    void ShowStartDialog();
    void ShowBootLogStopDialog();
    void BeginRun();
    void FinishWithoutRun();
    void EndLogging(const std::string& devicePath, document::MonitorSettings& settings);
    SaveOutcome SaveLoop();
    void AfterSave(SaveOutcome outcome);
    void SetBusy(bool busy);

    document::CTenrecDoc& m_doc;
    document::DocumentSink& m_sink;
    MonitorFlowUi m_ui;
    MonitorFlowConfig m_config;
    LiveListFeed m_feed;
    std::unique_ptr<engine::MonitorRun> m_run;
    bool m_threadsRunning = false;
    bool m_busy = false;
    int m_deviceIndex = 0;
    std::optional<SaveOutcome> m_lastSave;
    std::filesystem::path m_lastSavePath;
};

}  // namespace tenrec::monitoring
