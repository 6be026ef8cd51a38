#pragma once
// The analysis of an opened capture: walks the record stream once, numbers every valid
// record, cuts a record that runs past the end of the stream to the bytes present, applies
// the filter and writes the packet index. Runs on the analysis thread; the main thread
// leaves everything it touches alone until the analysis-running flag clears.

#include <cstdint>
#include <optional>
#include <span>

#include "app/document/application_flags.h"
#include "app/document/capture_info.h"
#include "app/document/document_sink.h"
#include "app/document/packet_filter.h"
#include "app/document/packet_index.h"
#include "app/document/record_mapper.h"
#include "app/document/record_scan.h"

namespace tenrec::document {

/// Result code of a complete or cancelled analysis.
inline constexpr std::uint32_t kAnalysisDone = 0;

/// Stream offsets are stored as u32 and 0xFFFFFFFF marks an empty entry, so records are
/// listed only when they start in the first 0xFFFFFFFF bytes of the stream.
inline constexpr std::uint64_t kMaxListedStreamLength = 0xFFFFFFFF;

/// Posts to the main window from a worker thread, retrying every 20 ms while its queue is full.
void PostFromWorker(DocumentSink& sink, AppMessage message, std::uintptr_t wParam, std::intptr_t lParam);

class PacketAnalysis {
public:
    /// Everything is borrowed for the analysis' lifetime. `listLimit` (at most
    /// kMaxListedStreamLength) bounds the stream offsets at which records are listed.
    PacketAnalysis(const RecordMapper& mapper, PacketIndex& index, CaptureInfo& info, ApplicationFlags& flags,
                   DocumentSink& sink, std::uint64_t listLimit = kMaxListedStreamLength);

    /// The analysis thread's body: kAnalysisDone, or kIndexFileError when an index file cannot
    /// be created or written (after a message box).
    [[nodiscard]] std::uint32_t BuildPacketIndex();

    /// Per valid record: endpoint bookkeeping, the filter test and the index append.
    [[nodiscard]] std::optional<IndexFileError> AddToIndex(std::span<const std::uint8_t> record,
                                                           std::uint32_t offset, std::uint32_t packetNumber);

private:
    /// Sets `scanned` unless the records may be too large to scan in pieces.
    [[nodiscard]] std::optional<IndexFileError> ScanBuffered(const ScanOptions& options, bool& scanned);
    [[nodiscard]] std::optional<IndexFileError> ScanMapped(ScanOptions options);
    /// Counts a record, cuts it when it runs past the stream and indexes it; sets `stop` when
    /// the scan is to end (beyond the list limit).
    [[nodiscard]] std::optional<IndexFileError> IndexRecord(const ScannedRecord& found, bool& stop);
    void Post(AppMessage message, std::uintptr_t wParam, std::intptr_t lParam);
    [[nodiscard]] std::uint32_t IndexFileFailed(const IndexFileError& error);

    const RecordMapper& m_mapper;
    PacketIndex& m_index;
    CaptureInfo& m_info;
    ApplicationFlags& m_flags;
    DocumentSink& m_sink;
    std::uint64_t m_listLimit;
    PacketFilter m_filter;
};

}  // namespace tenrec::document
