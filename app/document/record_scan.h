#pragma once
// The scan of a record stream: finds every valid capture record in bytes that may begin
// inside a record, hold foreign bytes between records and end with a cut record. A pure
// function of the bytes, the stream length and the largest acceptable RecordSize, so the
// analysis, the tools and the tests share it.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>

#include "app/document/capture_info.h"

namespace tenrec::document {

/// One valid record found by the scan.
struct ScannedRecord {
    std::uint64_t offset = 0;      // stream offset of the record's first byte
    std::uint32_t recordSize = 0;  // RecordSize as read; the scan goes on at offset + recordSize
    /// The record reaches the end of the stream (offset + recordSize >= stream length): the two
    /// values below are its sizes bounded by the bytes present, which a working copy stores.
    bool reachesEnd = false;
    std::uint32_t cutRecordSize = 0;      // RecordSize bounded by the bytes present
    std::uint32_t cutDataLength = 0;      // DataLength bounded by what remains after DataOffset
    std::uint32_t dataLength = 0;         // DataLength as read
    std::span<const std::uint8_t> bytes;  // the record's bytes present in the stream

    /// Whether the cut changes the stored record.
    [[nodiscard]] bool NeedsCut() const noexcept {
        return reachesEnd && (cutRecordSize != recordSize || cutDataLength != dataLength);
    }
};

/// Stores the cut sizes of `record` (RecordSize and DataLength) into its header in `stream`,
/// the caller's mutable copy of the scanned stream. Returns false, changing nothing, when the
/// record's header does not lie inside `stream`.
bool ApplyCut(std::span<std::uint8_t> stream, const ScannedRecord& record) noexcept;

/// Tunables and hooks of a scan.
struct ScanOptions {
    /// Largest acceptable RecordSize (DataLogSize + 65588); larger ones are skipped.
    std::uint32_t maxRecordSize = kDefaultMaxRecordSize;
    /// Tested before each step; when set the scan ends and keeps what it found.
    const std::atomic<bool>* cancel = nullptr;
    /// Called with the percentage of the stream passed (0..99) whenever it changes.
    std::function<void(unsigned)> progress;
    /// The scan ends once it stands at or beyond this offset of the span. A caller that scans
    /// a long stream a piece at a time stops early enough that every candidate before this
    /// offset is judged on bytes inside the piece, and resumes at Offset() with the next one.
    std::uint64_t stopAt = std::numeric_limits<std::uint64_t>::max();
};

/// Walks a stream record by record. It never reads outside the span and never allocates
/// per record.
///
/// A candidate needs its 44-byte header and the URB's length field (the first two URB bytes)
/// inside the stream; a record cut before those is not a record.
class RecordScanner {
public:
    explicit RecordScanner(std::span<const std::uint8_t> stream, ScanOptions options = {});

    /// The next valid record, or nullopt when the stream is exhausted or the scan was cancelled.
    [[nodiscard]] std::optional<ScannedRecord> Next();

    /// Stream offset where the scan stands.
    [[nodiscard]] std::uint64_t Offset() const noexcept { return m_offset; }
    /// Percentage of the stream passed, 0..100.
    [[nodiscard]] unsigned Percent() const noexcept;
    /// Whether the scan ended because of the cancel flag.
    [[nodiscard]] bool Cancelled() const noexcept { return m_cancelled; }
    /// Valid records returned so far.
    [[nodiscard]] std::uint64_t RecordCount() const noexcept { return m_recordCount; }

private:
    [[nodiscard]] bool StopRequested() noexcept;
    void ReportProgress();
    void PrefetchAhead() noexcept;
    /// One resynchronisation or acceptance step at m_offset; true when a record was accepted
    /// into `record`. (Filled in place: copying the struct costs more than the step itself.)
    [[nodiscard]] bool Step(ScannedRecord& record);
    void Accept(std::uint32_t recordSize, ScannedRecord& record) const noexcept;

    std::span<const std::uint8_t> m_stream;
    ScanOptions m_options;
    std::uint64_t m_offset = 0;
    std::uint64_t m_recordCount = 0;
    bool m_cancelled = false;
    unsigned m_lastPercent = 0;
    std::uint64_t m_nextPercentOffset = 0;  // first offset at which the percentage changes
    std::uint64_t m_prefetchedTo = 0;       // stream offset up to which cache lines were requested
};

/// Reads stream bytes from an offset into a buffer; returns how many it read.
using StreamReader = std::function<std::size_t(std::uint64_t offset, std::span<std::uint8_t> buffer)>;

/// Scans a stream of `length` bytes read through `read` a piece at a time into one buffer
/// that stays in the processor's cache, instead of walking a mapping of it (which costs a
/// page-table entry per page and keeps every page resident). Calls `onRecord` for every
/// valid record exactly as one scan of the whole stream finds it, its offset in the stream
/// and its bytes in the buffer (valid during the call); `onRecord` returns false to end the
/// scan. A failed read also ends it. The options' cancel flag and progress apply to the
/// whole stream. False, without reading, when the largest acceptable record is too large to
/// scan in pieces: the caller then scans a view.
bool ScanInPieces(std::uint64_t length, const StreamReader& read, const ScanOptions& options,
                  const std::function<bool(const ScannedRecord&)>& onRecord);

/// Whether ScanInPieces scans streams whose largest acceptable record is `maxRecordSize`.
[[nodiscard]] bool CanScanInPieces(std::uint32_t maxRecordSize) noexcept;

/// Number of valid records in `stream`.
[[nodiscard]] std::uint64_t CountValidRecords(std::span<const std::uint8_t> stream, ScanOptions options = {});

}  // namespace tenrec::document
