/*
 * Keeps one open capture document: its data file in m_mapper, a packet index built on a worker
 * thread, and titles and messages sent through the sink. Opening clears the old contents in
 * PrepareOpen. It then either reads the user's file in place or reads a temporary working copy of
 * it. StartAnalysis then runs RunAnalysis on m_worker. Every path that closes the data file first
 * requests cancellation and joins the worker, because the analysis reads the mapping. Saving is
 * refused while an analysis runs.
 */
#include "app/document/tenrec_doc.h"

#include <system_error>
#include <utility>
#include <vector>

#include "app/common/error_message_text.h"
#include "app/document/capture_file_open.h"
#include "app/document/data_file_save.h"
#include "app/document/document_messages.h"
#include "app/document/output_guard.h"
#include "app/document/record_scan.h"
#include "platform/win32/error_codes.h"
#include "platform/win32/files.h"
#include "platform/win32/temp_files.h"

namespace tenrec::document {
namespace {

/// A fresh working copy of `source` in `folder`, or nullopt with the last error set. An
/// unfinished copy is removed.
std::optional<std::filesystem::path> MakeWorkingCopy(const std::filesystem::path& folder,
                                                     const std::filesystem::path& source) {
    std::filesystem::path copy;
    // A zero result means no name was made.
    if (win32::GetTempFileName(folder, "Zzz", 0, copy) == 0) return std::nullopt;
    if (!win32::CopyFile(source, copy, false)) {
        // The error is saved before DeleteFile, which may overwrite it, so the caller reports why
        // the copy failed.
        const std::uint32_t error = win32::GetLastError();
        static_cast<void>(win32::DeleteFile(copy));
        win32::SetLastError(error);
        return std::nullopt;
    }
    return copy;
}

}  // namespace

CTenrecDoc::CTenrecDoc(DocumentSink& sink, std::filesystem::path tempFolder)
    : m_sink(sink),
      m_tempFolder(std::move(tempFolder)),
      m_index(m_tempFolder),
      m_access(m_mapper, m_index, m_info, m_flags) {}

// Cancel, join, then close: the worker must stop reading the mapping before it goes away.
CTenrecDoc::~CTenrecDoc() {
    RequestCancel();
    StopWorkerThreads();
    CloseDataFile();
}

void CTenrecDoc::NewDocument() {
    DeleteContents();
    m_info.x64Layout = false;
    m_flags.dataFileLoaded.store(false);
    m_info.settings.Filter = NewDocumentFilterSettings();
    m_sink.SetTitle(kAppTitle);
    static_cast<void>(m_sink.Post(AppMessage::WM_APP_STATUS_REFRESH, 0, 0));
    static_cast<void>(m_sink.Post(AppMessage::WM_APP_PROGRESS, kProgressReset, 0));
    // Only the first call hides the detail panes and returns. Later calls reset the views and
    // close the data file instead.
    if (m_firstTime) {
        m_firstTime = false;
        m_sink.HideDetailPanes();
        return;
    }
    m_sink.ResetViews();
    CloseDataFile();
}

bool CTenrecDoc::OpenDocument(const std::filesystem::path& path) {
    if (!win32::PathFileExists(path)) {
        m_sink.ShowMessage(FileNotFoundMessage(path.string(), MessageIcon::Error));
        return false;
    }
    if (m_openInPlace) {
        // A value means the file was taken in place and holds the analysis start result. Nullopt
        // falls through to the working copy.
        if (const std::optional<bool> started = OpenInPlace(path)) {
            m_pathName = path;
            return *started;
        }
    }
    // The copy's failure is reported here: opening the empty placeholder would claim that the
    // user's file is empty.
    std::optional<std::filesystem::path> copy = MakeWorkingCopy(m_tempFolder, path);
    if (!copy) m_sink.ShowMessage(CannotOpenFileMessage(path.string(), win32::GetLastError()));
    // With no copy the empty path is passed, so OpenPrepared loads nothing and returns true.
    const bool started =
        OpenPrepared(copy.value_or(std::filesystem::path{}), DataFileKind::WorkingCopy, path);
    m_pathName = path;
    return started;
}

bool CTenrecDoc::OpenCapturedFile() {
    const std::filesystem::path file = m_capturedFile.value_or(TempDataFilePath());
    // With no captured file recorded, the temporary capture path is used and classed as
    // TempCapture.
    const DataFileKind kind = file == TempDataFilePath() ? DataFileKind::TempCapture : DataFileKind::UserFile;
    const bool started = OpenPrepared(file, kind, {});
    m_pathName.clear();
    return started;
}

void CTenrecDoc::PrepareOpen(const std::filesystem::path& shownPath) {
    m_flags.dataFileLoaded.store(true);
    DeleteContents();
    m_sink.SetTitle(TitleFor(shownPath.string()));
    if (m_firstTime) {
        m_firstTime = false;
    } else {
        m_sink.ResetViews();
        CloseDataFile();
    }
    // Joins any worker still running, so the next analysis starts on its own.
    StopWorkerThreads();
}

std::optional<bool> CTenrecDoc::OpenInPlace(const std::filesystem::path& path) {
    PrepareOpen(path);
    // Anything short of a file that opens, reads and can be scanned without a view takes the
    // way through the working copy, which reports every failure as opening always has.
    if (m_mapper.OpenInPlace(path, m_info) || !CanScanInPieces(m_info.maxRecordSize)) {
        m_mapper.Close();
        return std::nullopt;
    }
    m_dataFilePath = path;
    m_dataFileKind = DataFileKind::UserFile;
    // The message only warns; the analysis still starts.
    if (m_mapper.StreamLength() > m_listLimit) {
        m_sink.ShowMessage(StreamTooLongMessage(path.string(), m_mapper.StreamLength(), m_listLimit));
    }
    return StartAnalysis();
}

bool CTenrecDoc::OpenPrepared(const std::filesystem::path& dataFile, DataFileKind kind,
                              const std::filesystem::path& shownPath) {
    PrepareOpen(shownPath);
    // Remembered so that CloseDataFile deletes the copy.
    if (kind == DataFileKind::WorkingCopy) m_workingCopyPath = dataFile;
    m_dataFilePath = dataFile;
    m_dataFileKind = dataFile.empty() ? DataFileKind::None : kind;

    // Without a file that opens, the document stays empty and the result is still true. Open
    // failures are already reported by OpenDataFile.
    if (dataFile.empty() || !OpenDataFile(shownPath.empty() ? dataFile : shownPath)) {
        m_flags.dataFileLoaded.store(false);
        return true;
    }
    return StartAnalysis();
}

bool CTenrecDoc::OpenDataFile(const std::filesystem::path& shownPath) {
    if (const std::optional<DataFileOpenError> error = m_mapper.Open(m_dataFilePath, m_info)) {
        const auto message = OpenFailureMessage(error->failure, shownPath.string(),
                                                common::SystemErrorText(error->systemError));
        // No message text means nothing is shown.
        if (message) m_sink.ShowMessage({*message, MessageIcon::None, MessageButtons::Ok, {}});
        return false;
    }
    if (m_mapper.StreamLength() > m_listLimit) {
        m_sink.ShowMessage(StreamTooLongMessage(shownPath.string(), m_mapper.StreamLength(), m_listLimit));
    }
    return true;
}

void CTenrecDoc::CloseDataFile() {
    m_mapper.Close();
    // Only a working copy is deleted. A user file or the temporary capture is kept.
    if (!m_workingCopyPath.empty()) {
        // A failed delete is reported, yet the path is forgotten all the same.
        if (!win32::DeleteFile(m_workingCopyPath)) {
            m_sink.ShowMessage(DeleteFileFailedMessage(win32::GetLastError()));
        }
        m_workingCopyPath.clear();
    }
    m_index.Close();
    m_dataFilePath.clear();
    m_dataFileKind = DataFileKind::None;
    m_modified = false;
}

void CTenrecDoc::DeleteContents() {
    // The analysis reads the mapping, so it ends before the data file closes.
    RequestCancel();
    StopWorkerThreads();
    CloseDataFile();
}

void CTenrecDoc::CloseDocument() {
    DeleteContents();
    m_sink.SetTitle(kAppTitle);
    // Only our own temporary capture; a file the user chose is never deleted.
    static_cast<void>(win32::DeleteFile(TempDataFilePath()));
    m_capturedFile.reset();
    m_pathName.clear();
}

bool CTenrecDoc::SaveDocument(const std::filesystem::path& path, const SaveProgress& progress) {
    std::uint64_t streamLength = 0;
    // The stream length filled in here is not used by this caller.
    const bool saved = SaveDataFile(path, streamLength, progress);
    if (saved) {
        m_sink.SetTitle(TitleFor(path.string()));
        m_pathName = path;
        m_modified = false;
    }
    return saved;
}

bool CTenrecDoc::SaveDataFile(const std::filesystem::path& path, std::uint64_t& streamLength,
                              const SaveProgress& progress) {
    // The analysis may still be cutting the last record.
    if (m_flags.analysisRunning.load(std::memory_order_acquire)) return false;
    // With no open or non-empty stream, the write runs without checking protected files.
    if (m_mapper.IsOpen() && m_mapper.StreamLength() != 0) {
        // Saving onto the file the user opened is the save command itself: the stream comes
        // from the working copy. Every other file the document keeps is refused.
        std::vector<ProtectedFile> kept = ProtectedFilesOf(*this);
        if (m_dataFileKind == DataFileKind::WorkingCopy) {
            // For example, after opening A through a working copy, saving to A is allowed, because
            // the bytes come from the copy.
            std::erase_if(kept, [this](const ProtectedFile& file) { return file.path == m_pathName; });
        }
        if (const std::optional<std::string> refusal = RefuseOutputTarget(path, kept)) {
            // The length is filled in even when the target is refused.
            streamLength = m_mapper.StreamLength();
            m_sink.ShowMessage({*refusal, MessageIcon::Error, MessageButtons::Ok, {}});
            return false;
        }
    }
    return WriteFromOpenDataFile(path, m_mapper, m_info, m_sink, streamLength, progress);
}

bool CTenrecDoc::StartAnalysis() {
    if (!m_mapper.IsOpen()) return false;
    StopWorkerThreads();
    // The flags are reset before the thread starts so it never sees the previous run's cancel.
    m_flags.cancelRequested.store(false);
    m_flags.monitoringRunning.store(false);
    m_flags.displayPaused.store(false);
    // The release store is seen by SaveDataFile's acquire load, so a save started after this
    // refuses.
    m_flags.analysisRunning.store(true, std::memory_order_release);
    static_cast<void>(m_sink.PostStatusText(kAnalysingStatusText, kAnalysingStatusColour));
    static_cast<void>(m_sink.Post(AppMessage::WM_APP_STATUS_REFRESH, 0, 0));
    try {
        m_worker = std::thread([this] { RunAnalysis(); });
    } catch (const std::system_error&) {
        m_flags.analysisRunning.store(false, std::memory_order_release);
        return false;
    }
    return true;
}

void CTenrecDoc::RunAnalysis() {
    PacketAnalysis analysis(m_mapper, m_index, m_info, m_flags, m_sink, m_listLimit);
    const std::uint32_t result = analysis.BuildPacketIndex();
    // The result is stored before the running flag clears, so a thread that sees the flag false
    // also sees it.
    m_lastAnalysisResult.store(result);
    m_flags.analysisRunning.store(false, std::memory_order_release);
    PostFromWorker(m_sink, AppMessage::WM_APP_ANALYSIS_DONE, 0, static_cast<std::intptr_t>(result));
}

bool CTenrecDoc::ApplyFilter() {
    // The running analysis is cancelled and joined, and its index dropped. A new analysis then
    // starts over the same stream.
    RequestCancel();
    StopWorkerThreads();
    if (!m_mapper.IsOpen() || m_mapper.StreamLength() == 0) return false;
    m_sink.ResetViews();
    m_index.Close();
    return StartAnalysis();
}

void CTenrecDoc::StopWorkerThreads() {
    // Only joins: without a cancel request first, this waits for the whole analysis.
    if (m_worker.joinable()) m_worker.join();
}

void CTenrecDoc::SetListLimit(std::uint64_t limit) noexcept {
    // Larger limits are clamped to kMaxListedStreamLength.
    m_listLimit = limit < kMaxListedStreamLength ? limit : kMaxListedStreamLength;
}

}  // namespace tenrec::document
