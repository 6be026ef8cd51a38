#include "app/document/record_scan.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "protocol/capture_record.h"
#include "protocol/little_endian.h"

namespace tenrec::document {
namespace {

using protocol::LoadLe;

constexpr std::size_t kHeaderSize = protocol::kPacketHeaderSize;  // also the probe width
constexpr std::size_t kUrbLengthSize = 2;
constexpr std::size_t kSignatureOffset = 0;
constexpr std::size_t kDataOffsetOffset = offsetof(protocol::PacketHeader, DataOffset);
constexpr std::size_t kUrbSignatureOffset = offsetof(protocol::PacketHeader, UrbSignature);

// Steps by which the scan resynchronises after a candidate fails: past a stray 'Z', past
// "ZEB" followed by a wrong kind byte, past a whole signature.
constexpr std::uint64_t kSkipStrayZ = 1;
constexpr std::uint64_t kSkipBadKind = 3;
constexpr std::uint64_t kSkipSignature = 4;

constexpr std::uint64_t kNoProgress = std::numeric_limits<std::uint64_t>::max();

// Where the next record starts depends on this one's size, so the processor cannot fetch
// ahead by itself and every header would wait for memory: the scan asks for the cache lines
// this far ahead of it.
// At most this many lines per step, so that a jump over a large record does not make the
// scan ask for the data of the next large one, which it never reads.
constexpr std::uint64_t kPrefetchDistance = 4096;
constexpr std::uint64_t kCacheLine = 64;
constexpr int kPrefetchesPerStep = 8;

}  // namespace

bool ApplyCut(std::span<std::uint8_t> stream, const ScannedRecord& record) noexcept {
    if (record.offset > stream.size() || stream.size() - record.offset < kHeaderSize) return false;
    if (!record.NeedsCut()) return true;
    std::uint8_t* header = stream.data() + record.offset;
    protocol::StoreLe<std::uint32_t>(header + protocol::kRecordSizeOffset, record.cutRecordSize);
    protocol::StoreLe<std::uint32_t>(header + protocol::kDataLengthOffset, record.cutDataLength);
    return true;
}

RecordScanner::RecordScanner(std::span<const std::uint8_t> stream, ScanOptions options)
    : m_stream(stream), m_options(std::move(options)) {
    m_nextPercentOffset = m_options.progress && !m_stream.empty() ? 0 : kNoProgress;
}

std::optional<ScannedRecord> RecordScanner::Next() {
    std::optional<ScannedRecord> record(std::in_place);
    while (m_offset < m_options.stopAt && !StopRequested() && m_offset + kHeaderSize < m_stream.size()) {
        ReportProgress();
        PrefetchAhead();
        if (Step(*record)) return record;
    }
    record.reset();
    return record;
}

unsigned RecordScanner::Percent() const noexcept {
    if (m_stream.empty()) return 100;
    const std::uint64_t at = std::min<std::uint64_t>(m_offset, m_stream.size());
    return static_cast<unsigned>(at * 100 / m_stream.size());
}

bool RecordScanner::StopRequested() noexcept {
    if (m_options.cancel == nullptr || !m_options.cancel->load(std::memory_order_relaxed)) return false;
    m_cancelled = true;
    return true;
}

void RecordScanner::ReportProgress() {
    if (m_offset < m_nextPercentOffset) return;
    const unsigned percent = Percent();
    const std::uint64_t length = m_stream.size();
    // Smallest offset whose percentage is percent + 1: ceil((percent + 1) * length / 100).
    m_nextPercentOffset = ((percent + 1) * length + 99) / 100;
    if (percent == m_lastPercent) return;
    m_lastPercent = percent;
    m_options.progress(percent);
}

void RecordScanner::PrefetchAhead() noexcept {
    const std::uint64_t until = std::min<std::uint64_t>(m_offset + kPrefetchDistance, m_stream.size());
    if (m_prefetchedTo < m_offset) m_prefetchedTo = m_offset;
    for (int n = 0; n < kPrefetchesPerStep && m_prefetchedTo < until; ++n, m_prefetchedTo += kCacheLine) {
        __builtin_prefetch(m_stream.data() + m_prefetchedTo);
    }
}

bool RecordScanner::Step(ScannedRecord& record) {
    const std::uint8_t* base = m_stream.data();
    // Records usually follow each other directly: test the first byte before searching.
    if (base[m_offset] != 'Z') {
        const void* z = std::memchr(base + m_offset, 'Z', kHeaderSize);
        if (z == nullptr) {
            m_offset += kHeaderSize;
            return false;
        }
        m_offset = static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(z) - base);
    }

    // The candidate may sit near the end: each field is tested only when it is wholly
    // present, and a missing field fails its test.
    const std::uint8_t* at = base + m_offset;
    const std::uint64_t available = m_stream.size() - m_offset;
    if (available < 3 || at[kSignatureOffset + 1] != 'E' || at[kSignatureOffset + 2] != 'B') {
        m_offset += kSkipStrayZ;
        return false;
    }
    if (available < 4 || (at[3] != '?' && at[3] != '!')) {
        m_offset += kSkipBadKind;
        return false;
    }
    if (available < protocol::kFlagsOffset + 2 ||
        (LoadLe<std::uint16_t>(at + protocol::kFlagsOffset) & protocol::RECORD_VALID) == 0) {
        m_offset += kSkipSignature;
        return false;
    }
    const auto recordSize = LoadLe<std::uint32_t>(at + protocol::kRecordSizeOffset);
    if (recordSize < kHeaderSize || recordSize > m_options.maxRecordSize) {
        m_offset += kSkipSignature;
        return false;
    }
    if (available < kHeaderSize || std::memcmp(at + kUrbSignatureOffset, protocol::kUrbSignature.data(),
                                               protocol::kUrbSignature.size()) != 0) {
        m_offset += kSkipSignature;
        return false;
    }
    if (available < kHeaderSize + kUrbLengthSize ||
        recordSize < std::uint32_t{LoadLe<std::uint16_t>(at + kHeaderSize)} + kHeaderSize) {
        m_offset += kSkipSignature;
        return false;
    }

    Accept(recordSize, record);
    m_offset += recordSize;
    ++m_recordCount;
    return true;
}

void RecordScanner::Accept(std::uint32_t recordSize, ScannedRecord& record) const noexcept {
    const std::uint8_t* at = m_stream.data() + m_offset;
    const std::uint64_t remaining = m_stream.size() - m_offset;

    record.offset = m_offset;
    record.recordSize = recordSize;
    record.dataLength = LoadLe<std::uint32_t>(at + protocol::kDataLengthOffset);
    record.cutRecordSize = recordSize;
    record.cutDataLength = record.dataLength;
    record.reachesEnd = recordSize >= remaining;
    record.bytes =
        m_stream.subspan(m_offset, static_cast<std::size_t>(std::min<std::uint64_t>(recordSize, remaining)));
    if (!record.reachesEnd) return;

    // remaining <= recordSize here, so it fits the field.
    record.cutRecordSize = static_cast<std::uint32_t>(remaining);
    const auto dataOffset = LoadLe<std::uint32_t>(at + kDataOffsetOffset);
    if (dataOffset != 0 && record.dataLength != 0 &&
        std::uint64_t{dataOffset} + record.dataLength >= remaining) {
        // A DataOffset beyond the bytes present leaves no data rather than a wrapped length.
        record.cutDataLength =
            remaining > dataOffset ? static_cast<std::uint32_t>(remaining - dataOffset) : 0;
    }
}

namespace {

// A piece of the stream; larger when the largest record asks for more.
constexpr std::uint64_t kScanPiece = std::uint64_t{2} << 20;
// Records up to the largest data limit of the start dialog (1 MiB) are scanned in pieces.
constexpr std::uint64_t kLargestPieceMargin = std::uint64_t{4} << 20;

std::uint64_t PieceMargin(std::uint32_t maxRecordSize) noexcept {
    return std::max<std::uint64_t>(maxRecordSize, kHeaderSize + kUrbLengthSize);
}

/// Reports the percentage of the stream passed whenever it changes, without a division per call.
class ProgressSteps {
public:
    ProgressSteps(std::uint64_t length, const std::function<void(unsigned)>& report)
        : m_length(length), m_report(report) {}

    void At(std::uint64_t offset) {
        if (!m_report || offset < m_next || m_length == 0) return;
        const auto percent = static_cast<unsigned>(std::min(offset, m_length) * 100 / m_length);
        // Smallest offset whose percentage is percent + 1.
        m_next = ((percent + 1) * m_length + 99) / 100;
        if (percent == m_last || percent >= 100) return;
        m_last = percent;
        m_report(percent);
    }

private:
    std::uint64_t m_length;
    const std::function<void(unsigned)>& m_report;
    std::uint64_t m_next = 0;
    unsigned m_last = 0;
};

}  // namespace

bool CanScanInPieces(std::uint32_t maxRecordSize) noexcept {
    return PieceMargin(maxRecordSize) <= kLargestPieceMargin;
}

bool ScanInPieces(std::uint64_t length, const StreamReader& read, const ScanOptions& options,
                  const std::function<bool(const ScannedRecord&)>& onRecord) {
    // Each piece is scanned only up to `margin` bytes before its end (unless it ends the
    // stream), so every candidate is judged on all the bytes it needs: a whole record of the
    // largest size, or the header and the URB's length field. The next piece starts where
    // the scan stopped.
    if (!CanScanInPieces(options.maxRecordSize)) return false;
    const std::uint64_t margin = PieceMargin(options.maxRecordSize);
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::max(kScanPiece, 4 * margin)));
    ProgressSteps progress(length, options.progress);
    ScanOptions pieceOptions = options;
    pieceOptions.progress = nullptr;
    std::uint64_t base = 0;
    while (base + kHeaderSize < length) {
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), length - base));
        const std::span<std::uint8_t> piece(buffer.data(), wanted);
        if (read(base, piece) != wanted) return true;
        const bool last = base + wanted == length;
        pieceOptions.stopAt = last ? std::numeric_limits<std::uint64_t>::max() : wanted - margin;
        RecordScanner scanner(piece, pieceOptions);
        while (std::optional<ScannedRecord> record = scanner.Next()) {
            record->offset += base;
            progress.At(record->offset);
            if (!onRecord(*record)) return true;
        }
        if (last || scanner.Cancelled()) return true;
        base += scanner.Offset();
        progress.At(base);
    }
    return true;
}

std::uint64_t CountValidRecords(std::span<const std::uint8_t> stream, ScanOptions options) {
    RecordScanner scanner(stream, std::move(options));
    while (scanner.Next()) {
    }
    return scanner.RecordCount();
}

}  // namespace tenrec::document
