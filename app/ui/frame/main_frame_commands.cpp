// The main window's commands: file commands, stop, pause, clock time, mark and the version
// window. Searches, jumps, the filter, the settings and monitoring arrive with their own
// windows; their menu items already follow the command states.
#include <QApplication>
#include <QFileDialog>

#include "app/document/document_messages.h"
#include "app/ui/export/file_transfer_commands.h"
#include "app/ui/export/progress_task.h"
#include "app/ui/frame/frame_commands.h"
#include "app/ui/frame/main_frame.h"
#include "app/ui/frame/status_panes.h"
#include "app/ui/monitoring/monitor_commands.h"
#include "app/ui/monitoring/settings_dialog.h"
#include "app/ui/navigation/navigation_commands.h"
#include "app/ui/packet_list/packet_list_view.h"
#include "app/ui/shell/title_window.h"
#include "platform/win32/files.h"

namespace tenrec::ui {
namespace {

/// The only file type the window opens and saves.
const QString kCaptureFilter = QStringLiteral("Tenrec (*.ZBu)");
const QString kAllFilesFilter = QStringLiteral("すべてのファイル (*)");

std::filesystem::path PathOf(const QString& name) { return std::filesystem::path(name.toStdString()); }

QString NameOf(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

/// A wait cursor for as long as the window is busy with something the user waits for.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace

void MainFrame::ExecuteCommand(frame::CommandId id) {
    // A key, a toolbar button or a pop-up opened earlier may name a command not available now.
    if (!frame::CommandStateOf(id, CurrentState()).enabled) return;
    switch (id) {
        case frame::CommandId::FileNew:
            FileNew();
            break;
        case frame::CommandId::FileOpen:
            FileOpen();
            break;
        case frame::CommandId::FileSave:
            FileSave();
            break;
        case frame::CommandId::FileSaveAs:
            FileSaveAs();
            break;
        case frame::CommandId::RecentFile1:
        case frame::CommandId::RecentFile2:
        case frame::CommandId::RecentFile3:
        case frame::CommandId::RecentFile4:
            OpenRecentFile(static_cast<std::size_t>(frame::RecentFileIndex(id)));
            break;
        case frame::CommandId::AppExit:
            close();
            break;
        case frame::CommandId::ExportPacketCsv:
        case frame::CommandId::ExportCdbCsv:
        case frame::CommandId::ExportPcap:
            RunExport(id);
            break;
        case frame::CommandId::ImportPcap:
            ImportPcap();
            break;
        case frame::CommandId::MonitorStop:
            Stop();
            break;
        case frame::CommandId::DisplayPause:
            ToggleDisplayPause();
            break;
        case frame::CommandId::ClockTime:
            ToggleClockTime();
            break;
        case frame::CommandId::ToggleMark:
            if (const auto row = m_viewReset.Current().row) ToggleMark(*row);
            break;
        case frame::CommandId::AppAbout:
            ShowVersion();
            break;
        case frame::CommandId::MonitorStart:
            m_monitor->Start();
            break;
        case frame::CommandId::EndBootLog:
            m_monitor->EndBootLog();
            break;
        case frame::CommandId::Filter:
            if (m_navigation->EditFilter()) {
                BeforeDocumentChange();
                static_cast<void>(m_doc->ApplyFilter());
                AfterDocumentChange();
            }
            break;
        case frame::CommandId::SearchData:
        case frame::CommandId::SearchDataLength:
        case frame::CommandId::SearchEndpoint:
        case frame::CommandId::SearchSetupPacket:
        case frame::CommandId::SearchUrbFunction:
        case frame::CommandId::SearchUrbStatus:
        case frame::CommandId::SearchSequenceNo:
        case frame::CommandId::SearchCbwCdb:
        case frame::CommandId::SearchRepeatNext:
        case frame::CommandId::SearchRepeatPrev:
        case frame::CommandId::CbwCswSearchNext:
        case frame::CommandId::CbwCswSearchPrev:
        case frame::CommandId::CswErrorNext:
        case frame::CommandId::CswErrorPrev:
        case frame::CommandId::JumpPacketNumber:
        case frame::CommandId::JumpTrigger:
        case frame::CommandId::JumpCorrespondingPacket:
        case frame::CommandId::JumpCorrespondingCbwCsw:
        case frame::CommandId::MarkSearchNext:
        case frame::CommandId::MarkSearchPrev:
        case frame::CommandId::MarkSearchDialog:
            m_navigation->Execute(id);
            RefreshCommandStates();
            // The refresh rebuilds the idle text; the outcome's message stays over it.
            if (!m_navigation->PendingMessage().isEmpty()) {
                m_panes->SetMessage(m_navigation->PendingMessage().toStdString());
            }
            return;
        case frame::CommandId::Settings: {
            SettingsDialogEnvironment env;
            env.startupDriverStartRun = m_config.driverStartRun;
            env.maxDriverMb = m_config.maxDriverSizeMB;
            env.showMessage = [this](const document::UserMessage& message) { Present(message); };
            // New setup-packet or sense-data options change what the analysis derives.
            if (RunSettingsDialog(this, m_doc->MutableInfo(), env) && m_doc->HasDataFile()) {
                BeforeDocumentChange();
                static_cast<void>(m_doc->ApplyFilter());
                AfterDocumentChange();
            }
            break;
        }
        case frame::CommandId::ToolbarCustomize:
            break;
    }
    RefreshCommandStates();
}

// --- opening -----------------------------------------------------------------------------------

bool MainFrame::OpenCaptureFile(const std::filesystem::path& path) {
    return OpenFile(path, true) == OpenResult::Opened;
}

MainFrame::OpenResult MainFrame::OpenFile(const std::filesystem::path& path, bool addToRecent) {
    // Opening replaces the document; while threads work on it that would wait for ever.
    if (!Idle()) return OpenResult::Refused;
    // A missing file leaves the document as it is: no need to ask.
    if (win32::PathFileExists(path) && !ConfirmUnsavedChanges()) return OpenResult::Refused;
    BeforeDocumentChange();
    // The document fails an open only for a missing file (after message 120); a file it cannot
    // use still counts as opened, titled with its name.
    const bool existed = win32::PathFileExists(path);
    {
        WaitCursor wait;
        static_cast<void>(m_doc->OpenDocument(path));
    }
    m_navigation->OnCaptureOpened();
    AfterDocumentChange();
    if (!existed) return OpenResult::NotFound;
    ScrollListToLeft();
    if (addToRecent) RememberRecent(path);
    return OpenResult::Opened;
}

void MainFrame::FileNew() {
    if (!ConfirmUnsavedChanges()) return;
    BeforeDocumentChange();
    m_doc->NewDocument();
    AfterDocumentChange();
    ScrollListToLeft();
}

void MainFrame::FileOpen() {
    const QString folder = m_doc->PathName().empty() ? QString() : NameOf(m_doc->PathName().parent_path());
    const QString name = QFileDialog::getOpenFileName(
        this, QString(), folder, kCaptureFilter + QStringLiteral(";;") + kAllFilesFilter);
    if (name.isEmpty()) return;
    static_cast<void>(OpenFile(PathOf(name), true));
}

void MainFrame::OpenRecentFile(std::size_t index) {
    if (index >= m_recent.Entries().size()) return;
    const std::filesystem::path path = m_recent.Entries()[index];
    if (OpenFile(path, true) == OpenResult::NotFound) ForgetRecent(path);
}

void MainFrame::ImportPcap() {
    const std::optional<std::filesystem::path> converted = ImportPcapCommand(this, m_config.tempFolder);
    // The converted capture lives in the private temporary folder: not a file to offer again.
    if (converted) static_cast<void>(OpenFile(*converted, false));
}

void MainFrame::RunExport(frame::CommandId id) {
    if (id == frame::CommandId::ExportPacketCsv) ExportPacketCsvCommand(this, *m_doc, m_list->TimeMode());
    if (id == frame::CommandId::ExportCdbCsv) ExportCdbCsvCommand(this, *m_doc, m_list->TimeMode());
    if (id == frame::CommandId::ExportPcap) ExportPcapCommand(this, *m_doc);
}

void MainFrame::RememberRecent(const std::filesystem::path& path) {
    m_recent.Add(path);
    m_commands->SetRecentFiles(m_recent.Entries());
    emit recentFilesChanged();
}

void MainFrame::ForgetRecent(const std::filesystem::path& path) {
    m_recent.Remove(path);
    m_commands->SetRecentFiles(m_recent.Entries());
    emit recentFilesChanged();
}

// --- saving ------------------------------------------------------------------------------------

bool MainFrame::ConfirmUnsavedChanges() {
    return !m_doc->IsModified() || Present(document::UnsavedChangesQuestion());
}

void MainFrame::FileSave() {
    // After monitoring the document has no path of its own: ask for one.
    if (m_doc->PathName().empty()) {
        FileSaveAs();
        return;
    }
    SaveTo(m_doc->PathName());
}

void MainFrame::FileSaveAs() {
    const QString suggestion = m_doc->PathName().empty() ? QString() : NameOf(m_doc->PathName());
    QFileDialog dialog(this, QString(), suggestion, kCaptureFilter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("ZBu"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    SaveTo(PathOf(dialog.selectedFiles().constFirst()));
}

void MainFrame::SaveTo(const std::filesystem::path& path) {
    // The document refuses a target that is a file it reads or keeps (its working copy, the
    // temporary capture, its index files) with a message: truncating the mapped capture would
    // lose it. The file the user opened may be written, as the document reads its copy.
    bool saved = false;
    const QString label = QStringLiteral("キャプチャファイルを保存しています...\n") + NameOf(path);
    const std::optional<std::string> failure = RunWithProgress(this, label, [&](TaskProgress& progress) {
        document::SaveProgress hook;
        hook.report = [&progress](std::uint64_t done, std::uint64_t total) { progress.Report(done, total); };
        hook.cancel = progress.CancelFlag();
        saved = m_doc->SaveDocument(path, hook);
    });
    if (failure) {
        Present({"保存に失敗しました.\r\n <" + path.string() + ">\r\n" + *failure,
                 document::MessageIcon::Error,
                 document::MessageButtons::Ok,
                 {}});
        return;
    }
    if (saved) RememberRecent(path);
}

// --- other commands ----------------------------------------------------------------------------

void MainFrame::Stop() {
    // A run is only asked to end: its threads post WM_APP_MONITOR_DONE, whose handler joins them.
    if (m_monitor->Busy()) {
        m_monitor->Stop();
        return;
    }
    m_doc->RequestCancel();
    // The analysis ends at its next step and then reports what it indexed.
    WaitCursor wait;
    m_doc->StopWorkerThreads();
}

void MainFrame::ToggleDisplayPause() {
    document::ApplicationFlags& flags = m_doc->Flags();
    flags.displayPaused.store(!flags.displayPaused.load());
}

void MainFrame::ToggleClockTime() {
    const bool clock = m_list->TimeMode() == packet_list::TimeMode::Clock;
    m_list->SetTimeMode(clock ? packet_list::TimeMode::Elapsed : packet_list::TimeMode::Clock);
}

void MainFrame::ToggleMark(std::uint32_t row) {
    if (!Idle() || !m_doc->ToggleMark(row)) return;
    static_cast<void>(m_list->SelectRow(row));
    m_list->viewport()->update();
    RefreshCommandStates();
}

void MainFrame::ShowVersion() { ShowVersionWindow(this, m_config); }

}  // namespace tenrec::ui
