#pragma once
// CTenrecDoc: the application's single document. It stands for one capture at a time:
// nothing, a capture data file the user opened (through a private working copy, or read in
// place for commands that only read), or the capture just taken by monitoring. It owns the
// data file's mapping, the packet index and its files, the analysis thread and the
// application-wide flags; the main window drives it through this API and hears from it
// through a DocumentSink.
//
// Every operation runs on the main thread. While the analysis thread runs, the document
// lists no rows and returns no packets.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <thread>

#include "app/document/application_flags.h"
#include "app/document/capture_info.h"
#include "app/document/cbw_walk.h"
#include "app/document/data_file_save.h"
#include "app/document/document_sink.h"
#include "app/document/packet_access.h"
#include "app/document/packet_analysis.h"
#include "app/document/packet_index.h"
#include "app/document/record_mapper.h"

namespace tenrec::document {

/// Which file the document works on, which decides what closing deletes.
enum class DataFileKind {
    None,
    WorkingCopy,  // a private copy of the file the user opened: deleted when the data file closes
    TempCapture,  // "test.ZBu", the last capture: deleted when the document closes
    UserFile,     // a file the user chose when saving a capture: never deleted
};

class CTenrecDoc {
public:
    /// `tempFolder` is the application's private temporary folder: working copies, "test.ZBu"
    /// and the index files live there.
    CTenrecDoc(DocumentSink& sink, std::filesystem::path tempFolder);
    /// Cancels and waits for the analysis, then closes the data file (deleting a working copy).
    ~CTenrecDoc();
    CTenrecDoc(const CTenrecDoc&) = delete;
    CTenrecDoc& operator=(const CTenrecDoc&) = delete;

    // --- lifecycle ---------------------------------------------------------------------------

    /// The empty document ("閉じる"): closes the data file, resets the filter to its new-document
    /// values and clears the 64-bit switch and the data-file-loaded flag.
    void NewDocument();

    /// Opens the capture data file `path` through a fresh working copy and starts its analysis.
    /// False when the file does not exist (message 120, the document unchanged) or when the
    /// analysis cannot start. A file that cannot be used still counts as opened: the document
    /// is then empty, titled with the file, after the messages the failure calls for.
    [[nodiscard]] bool OpenDocument(const std::filesystem::path& path);

    /// For commands that only read: OpenDocument then opens the file in place, without a
    /// working copy and without mapping it (see RecordMapper::OpenInPlace), so that marks
    /// cannot be made. A file that cannot be opened so is opened through a working copy.
    void SetOpenInPlace(bool inPlace) noexcept { m_openInPlace = inPlace; }

    /// Opens the file the end of monitoring wrote (SetCapturedFile, else "test.ZBu") directly,
    /// without a copy, and starts its analysis.
    [[nodiscard]] bool OpenCapturedFile();

    /// Names the file the end of monitoring has just written: "test.ZBu" or a file the user chose.
    void SetCapturedFile(std::filesystem::path path) { m_capturedFile = std::move(path); }

    /// Save and save as: writes `path` from the open data file. On success the title shows
    /// `path` and it becomes the document's path.
    [[nodiscard]] bool SaveDocument(const std::filesystem::path& path, const SaveProgress& progress = {});

    /// Writes `path` from the open data file (header and stream); see data_file_save.h.
    [[nodiscard]] bool SaveDataFile(const std::filesystem::path& path, std::uint64_t& streamLength,
                                    const SaveProgress& progress = {});

    /// Closes the data file and waits for the worker threads.
    void DeleteContents();

    /// At the application's end: empties the document and deletes "test.ZBu".
    void CloseDocument();

    // --- analysis ----------------------------------------------------------------------------

    /// Starts the analysis thread on the open data file; whether it started.
    [[nodiscard]] bool StartAnalysis();

    /// Redoes the analysis with the current filter: stops a running one, and for a non-empty
    /// stream resets the views and the index and starts again. What StartAnalysis returns;
    /// false for an empty stream.
    [[nodiscard]] bool ApplyFilter();

    /// The stop command: the analysis ends at its next step, keeping what it indexed.
    void RequestCancel() noexcept { m_flags.cancelRequested.store(true); }

    /// Waits, without a time limit, for the worker threads to end.
    void StopWorkerThreads();

    /// Result code of the last finished analysis (kAnalysisDone or kIndexFileError).
    [[nodiscard]] std::uint32_t LastAnalysisResult() const noexcept { return m_lastAnalysisResult.load(); }

    /// Records are listed only when they start below `limit` (at most, and by default,
    /// kMaxListedStreamLength). For tests and tools.
    void SetListLimit(std::uint64_t limit) noexcept;

    // --- packets -----------------------------------------------------------------------------

    /// Rows of the list (0 while an analysis runs).
    [[nodiscard]] std::uint32_t RowCount() const noexcept { return m_access.RowCount(); }
    [[nodiscard]] Packet GetPacket(std::uint32_t listIndex, ViewSlot slot) {
        return m_access.GetPacket(listIndex, slot);
    }
    /// The packet of row `listIndex` read through `sweep`; see PacketAccess::ReadPacket.
    [[nodiscard]] SweptPacket SweepPacket(std::uint32_t listIndex, PacketSweep& sweep) {
        return m_access.ReadPacket(listIndex, sweep);
    }
    /// The index entry of row `listIndex` (nothing while an analysis runs or beyond the rows).
    [[nodiscard]] std::optional<IndexEntry> ListEntry(std::uint32_t listIndex) {
        if (listIndex >= RowCount()) return std::nullopt;
        return m_index.Entry(listIndex);
    }
    /// `length` stream bytes from `offset`; see RecordMapper::MapRecord.
    [[nodiscard]] std::span<std::uint8_t> MapRecord(std::uint64_t offset, std::size_t length,
                                                    ViewSlot slot) const noexcept {
        return m_mapper.MapRecord(offset, length, slot);
    }
    /// Asks for the first `length` bytes of the record at stream `offset` ahead of a walk that
    /// reads it soon. Only a hint; moves no view.
    void PrefetchRecord(std::uint64_t offset, std::size_t length) const noexcept {
        m_mapper.PrefetchLines(offset, length);
    }
    bool ToggleMark(std::uint32_t listIndex) {
        const bool toggled = m_access.ToggleMark(listIndex);
        if (toggled) m_modified = true;
        return toggled;
    }
    [[nodiscard]] std::optional<std::uint32_t> FindCorrespondingPacket(std::uint32_t listIndex) {
        return m_access.FindCorrespondingPacket(listIndex);
    }
    [[nodiscard]] SenseResult FindSenseData(std::uint32_t cbwRow, std::uint32_t maxLength) {
        return document::FindSenseData(m_access, cbwRow, maxLength);
    }
    [[nodiscard]] std::optional<std::size_t> GetDataStage(std::uint32_t cbwRow,
                                                          std::span<std::uint8_t> buffer) {
        return document::GetDataStage(m_access, cbwRow, buffer);
    }

    // --- state -------------------------------------------------------------------------------

    /// The header state: device, times, texts, comment, flags and the settings record.
    [[nodiscard]] const CaptureInfo& Info() const noexcept { return m_info; }
    /// For the main thread while no analysis runs (dialogs that change the settings).
    [[nodiscard]] CaptureInfo& MutableInfo() noexcept { return m_info; }
    [[nodiscard]] ApplicationFlags& Flags() noexcept { return m_flags; }

    /// Whether the user changed the open capture (its marks or its comment) since it was
    /// opened or saved: replacing or closing it then asks first. Cleared when the data file
    /// closes and by a successful SaveDocument.
    [[nodiscard]] bool IsModified() const noexcept { return m_modified; }
    /// A change made through MutableInfo (the comment); marks set it themselves.
    void SetModified() noexcept { m_modified = true; }

    [[nodiscard]] bool HasDataFile() const noexcept { return m_mapper.IsOpen(); }
    [[nodiscard]] std::uint64_t StreamLength() const noexcept { return m_mapper.StreamLength(); }
    /// The index state; read it only while no analysis runs.
    [[nodiscard]] const PacketIndex& Index() const noexcept { return m_index; }
    /// The sizes the analysis cut a truncated last record to; read it only while no analysis runs.
    [[nodiscard]] std::optional<RecordCut> LastRecordCut() const { return m_mapper.LastRecordCut(); }

    /// The file the document maps, and what it is.
    [[nodiscard]] const std::filesystem::path& DataFilePath() const noexcept { return m_dataFilePath; }
    [[nodiscard]] DataFileKind DataFileKindNow() const noexcept { return m_dataFileKind; }
    /// The working copy while there is one, else empty.
    [[nodiscard]] const std::filesystem::path& WorkingCopyPath() const noexcept { return m_workingCopyPath; }
    /// The document's path as the user knows it (empty after monitoring).
    [[nodiscard]] const std::filesystem::path& PathName() const noexcept { return m_pathName; }
    /// "test.ZBu" in the temporary folder.
    [[nodiscard]] std::filesystem::path TempDataFilePath() const { return m_tempFolder / "test.ZBu"; }

private:
    [[nodiscard]] bool OpenPrepared(const std::filesystem::path& dataFile, DataFileKind kind,
                                    const std::filesystem::path& shownPath);
    [[nodiscard]] bool OpenDataFile(const std::filesystem::path& shownPath);
    void PrepareOpen(const std::filesystem::path& shownPath);
    /// Whether the analysis started, or nothing when the file is to be opened through a copy.
    [[nodiscard]] std::optional<bool> OpenInPlace(const std::filesystem::path& path);
    void CloseDataFile();
    void RunAnalysis();

    DocumentSink& m_sink;
    std::filesystem::path m_tempFolder;
    ApplicationFlags m_flags;
    CaptureInfo m_info;
    RecordMapper m_mapper;
    PacketIndex m_index;
    PacketAccess m_access;
    std::thread m_worker;  // the analysis thread while one runs or until it is waited for

    std::filesystem::path m_dataFilePath;
    DataFileKind m_dataFileKind = DataFileKind::None;
    std::filesystem::path m_workingCopyPath;
    std::filesystem::path m_pathName;
    std::optional<std::filesystem::path> m_capturedFile;
    bool m_firstTime = true;
    bool m_modified = false;
    bool m_openInPlace = false;
    std::uint64_t m_listLimit = kMaxListedStreamLength;
    std::atomic<std::uint32_t> m_lastAnalysisResult{kAnalysisDone};
};

}  // namespace tenrec::document
