#include "app/monitoring/monitor_flow.h"

#include <algorithm>
#include <system_error>

#include "app/common/local_time.h"
#include "app/document/document_messages.h"
#include "app/document/output_guard.h"
#include "app/engine/monitor_status.h"
#include "app/engine/run_messages.h"
#include "app/monitoring/monitor_done_report.h"
#include "protocol/trigger_block.h"

namespace tenrec::monitoring {

MonitorFlow::MonitorFlow(document::CTenrecDoc& doc, document::DocumentSink& sink, MonitorFlowUi ui,
                         MonitorFlowConfig config)
    : m_doc(doc),
      m_sink(sink),
      m_ui(std::move(ui)),
      m_config(config),
      m_feed(doc.Flags().monitoringRunning) {}

MonitorFlow::~MonitorFlow() {
    // The window goes while a run records: end it rather than wait for a stop that never comes.
    if (m_run) m_run->RequestStop();
    m_run.reset();
}

void MonitorFlow::SetBusy(bool busy) {
    m_busy = busy;
    if (m_ui.stateChanged) m_ui.stateChanged();
}

void MonitorFlow::AskDiscardThen(void (MonitorFlow::*next)()) {
    if (!m_doc.Flags().dataFileLoaded.load()) {
        (this->*next)();
        return;
    }
    if (!m_ui.showMessage(document::DiscardQuestion(false))) return;
    m_ui.newDocument();
    // The pause after the new document is a continuation; nothing may start meanwhile.
    SetBusy(true);
    m_ui.continueAfter(kAfterNewDocumentPause, [this, next] { (this->*next)(); });
}

// --- start -------------------------------------------------------------------------------------

void MonitorFlow::Start() {
    if (m_busy || m_doc.Flags().monitoringRunning.load() || m_doc.Flags().analysisRunning.load()) return;
    AskDiscardThen(&MonitorFlow::ShowStartDialog);
}

void MonitorFlow::ShowStartDialog() {
    SetBusy(true);
    m_run.reset();
    MonitorStartInput input;
    input.settings = m_doc.Info().settings.Monitor;
    input.deviceIndex = m_deviceIndex;
    input.maxAppMb = m_config.maxAppMb;
    input.maxDriverMb = m_config.maxDriverMb;
    input.scanner = m_config.scanner;
    for (;;) {
        m_run.reset();
        const std::optional<MonitorStartChoice> choice = m_ui.startDialog(input);
        if (!choice) {
            FinishWithoutRun();
            return;
        }
        m_deviceIndex = choice->deviceIndex;
        document::MonitorSettings settings = choice->settings;
        const protocol::TriggerBlock& trigger = settings.Trigger;
        if ((trigger.TrgControl & protocol::TRG_CONTROL_ON) != 0 && trigger.TrgPatternOn != 0 &&
            m_ui.dataPatternChosen) {
            const std::size_t length =
                std::min<std::size_t>(trigger.TrgPatternLength, trigger.TrgPattern.size());
            const auto pattern = trigger.TrgPattern;
            m_ui.dataPatternChosen(std::span<const std::uint8_t>(pattern.data(), length));
        }
        if (choice->loggingDeviceChosen || settings.MonitorMode == document::kMonitorModeDriverBootLog) {
            EndLogging(choice->devicePath, settings);
            return;
        }

        m_run = std::make_unique<engine::MonitorRun>(m_sink, &m_feed, &m_doc.Flags().monitoringRunning);
        const engine::SetupOutcome outcome = m_run->Setup(choice->devicePath, settings);
        m_doc.MutableInfo().settings.Monitor = settings;
        switch (outcome) {
            case engine::SetupOutcome::Ready:
                BeginRun();
                return;
            case engine::SetupOutcome::BufferNotObtained:
                // Message 802 has been shown; the dialog comes back with the size obtained.
                input.settings = settings;
                input.deviceIndex = m_deviceIndex;
                continue;
            case engine::SetupOutcome::Failed:
                m_run.reset();
                FinishWithoutRun();
                return;
        }
    }
}

void MonitorFlow::BeginRun() {
    document::CaptureInfo& info = m_doc.MutableInfo();
    m_run->FillCaptureInfo(info);
    // Clock-time rows of the live list count from this run's start; the driver's own start
    // time replaces it when the capture is saved.
    info.monitorStartTime = common::LocalTimeNow();
    m_feed.Reset(packet_list::TextContextOf(info, packet_list::TimeMode::Elapsed));
    m_doc.Flags().displayPaused.store(false);
    if (m_ui.runStarting) m_ui.runStarting(m_feed.Ring());
    try {
        if (m_ui.startThreads) {
            m_ui.startThreads(*m_run);
        } else {
            m_run->StartThreads();
        }
    } catch (const std::system_error&) {
        // The threads that did start have been ended and waited for; nothing was captured that
        // anyone will read. A WM_APP_MONITOR_DONE they posted finds no run and is ignored.
        m_doc.Flags().monitoringRunning.store(false);
        m_run.reset();
        m_ui.showMessage(engine::DeviceUnavailableMessage());
        if (m_ui.listEmptied) m_ui.listEmptied();
        FinishWithoutRun();
        return;
    }
    m_threadsRunning = true;
    if (m_ui.stateChanged) m_ui.stateChanged();
}

void MonitorFlow::FinishWithoutRun() {
    m_threadsRunning = false;
    SetBusy(false);
}

// --- while running -----------------------------------------------------------------------------

void MonitorFlow::Stop() noexcept {
    if (m_run && m_threadsRunning) m_run->RequestStop();
}

void MonitorFlow::TogglePause() noexcept {
    std::atomic<bool>& paused = m_doc.Flags().displayPaused;
    paused.store(!paused.load());
}

// --- the end of a run --------------------------------------------------------------------------

void MonitorFlow::OnMonitorDone(std::uint32_t status) {
    if (!m_run || !m_threadsRunning) return;
    m_threadsRunning = false;
    if (m_ui.clearStatus) m_ui.clearStatus();
    if (const std::optional<document::UserMessage> report = MonitorDoneReport(status))
        m_ui.showMessage(*report);
    // The monitor thread has posted its end; the reader ends at the forced break it set.
    static_cast<void>(m_run->Finish());
    const SaveOutcome outcome = SaveLoop();
    m_run.reset();
    m_ui.continueAfter(kAfterRunPause, [this, outcome] {
        m_doc.Flags().monitoringRunning.store(false);
        AfterSave(outcome);
    });
}

SaveOutcome MonitorFlow::SaveLoop() {
    std::filesystem::path path = m_doc.TempDataFilePath();
    for (;;) {
        std::uint64_t streamLength = 0;
        if (m_run->Save(path, m_doc.MutableInfo(), streamLength)) {
            m_lastSavePath = path;
            return SaveOutcome::Saved;
        }
        // Message 64205 has been shown.
        if (streamLength == 0 && !m_run->Rescue().Keeps()) return SaveOutcome::Empty;

        // The engine's message has said where the capture is kept meanwhile.
        std::optional<std::filesystem::path> chosen;
        for (;;) {
            chosen = m_ui.chooseSavePath();
            if (!chosen) break;
            const auto refusal = document::RefuseOutputTarget(*chosen, document::ProtectedFilesOf(m_doc));
            if (!refusal) break;
            m_ui.showMessage({*refusal, document::MessageIcon::Error, document::MessageButtons::Ok, {}});
        }
        if (chosen) {
            path = *chosen;
            continue;
        }
        if (m_ui.showMessage(document::DiscardQuestion(true))) {
            // The user gave the capture up: its rescue file in the private folder goes too.
            const engine::CaptureRescue& rescue = m_run->Rescue();
            if (!rescue.file.empty()) {
                std::error_code ignored;
                std::filesystem::remove(rescue.file, ignored);
            }
            return SaveOutcome::Discarded;
        }
    }
}

void MonitorFlow::AfterSave(SaveOutcome outcome) {
    m_lastSave = outcome;
    SetBusy(false);
    if (outcome == SaveOutcome::Saved) {
        m_ui.openCapture(m_lastSavePath);
        return;
    }
    if (m_ui.listEmptied) m_ui.listEmptied();
}

// --- end of connection-time logging ------------------------------------------------------------

void MonitorFlow::EndBootLog() {
    if (m_busy || m_doc.Flags().monitoringRunning.load() || m_doc.Flags().analysisRunning.load()) return;
    AskDiscardThen(&MonitorFlow::ShowBootLogStopDialog);
}

void MonitorFlow::ShowBootLogStopDialog() {
    SetBusy(true);
    m_run.reset();
    const std::optional<BootLogStopChoice> choice = m_ui.bootLogStopDialog();
    if (!choice) {
        FinishWithoutRun();
        return;
    }
    document::MonitorSettings settings = m_doc.Info().settings.Monitor;
    // The selected device's own size in whole MB, as the dialog showed it.
    settings.DriverBufferMB = choice->driverBufferMb;
    EndLogging(choice->devicePath, settings);
}

void MonitorFlow::EndLogging(const std::string& devicePath, document::MonitorSettings& settings) {
    m_run = std::make_unique<engine::MonitorRun>(m_sink, nullptr, &m_doc.Flags().monitoringRunning);
    // False after message 911: the device is gone, no longer logs from its connection, or
    // refused the stop. Nothing was ended, so nothing is read or saved.
    if (!m_run->EndConnectionLogging(devicePath, settings)) {
        m_run.reset();
        FinishWithoutRun();
        return;
    }
    m_doc.MutableInfo().settings.Monitor = settings;
    m_run->FillCaptureInfo(m_doc.MutableInfo());
    m_doc.Flags().monitoringRunning.store(false);
    m_threadsRunning = true;
    if (!m_sink.Post(document::AppMessage::WM_APP_MONITOR_DONE, 0, 0)) {
        m_ui.continueAfter(std::chrono::milliseconds(0), [this] { OnMonitorDone(0); });
    }
}

}  // namespace tenrec::monitoring
