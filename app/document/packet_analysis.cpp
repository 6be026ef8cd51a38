#include "app/document/packet_analysis.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "app/decode/record_view.h"
#include "app/document/document_messages.h"
#include "app/document/record_scan.h"
#include "protocol/capture_record.h"
#include "protocol/little_endian.h"

namespace tenrec::document {
namespace {

constexpr std::intptr_t kProgressComplete = 100;

// The stream is mapped in ahead of the scan a window at a time: one fault per page costs more
// than the scan itself, and a whole large file at once would hold up the start and the stop.
constexpr std::size_t kPrefetchWindow = std::size_t{16} << 20;

// A buffered piece of the stream; larger when the largest record asks for more.
constexpr std::uint64_t kScanPiece = std::uint64_t{2} << 20;
// Records up to the largest data limit of the start dialog (1 MiB) are scanned buffered.
constexpr std::uint64_t kLargestBufferedMargin = std::uint64_t{4} << 20;

/// Bytes a candidate may need beyond its first byte: a whole record of the largest size, or
/// the header and the URB's length field.
std::uint64_t BufferedScanMargin(std::uint32_t maxRecordSize) noexcept {
    return std::max<std::uint64_t>(maxRecordSize, protocol::kPacketHeaderSize + 2);
}

/// Posts the percentage of the stream passed whenever it changes, without a division per call.
class ProgressSteps {
public:
    ProgressSteps(std::uint64_t length, std::function<void(unsigned)> post)
        : m_length(length), m_post(std::move(post)) {}

    void At(std::uint64_t offset) {
        if (offset < m_next || m_length == 0) return;
        const auto percent =
            static_cast<unsigned>(std::min<std::uint64_t>(offset, m_length) * 100 / m_length);
        // Smallest offset whose percentage is percent + 1.
        m_next = ((percent + 1) * m_length + 99) / 100;
        if (percent == m_last || percent >= 100) return;
        m_last = percent;
        m_post(percent);
    }

private:
    std::uint64_t m_length;
    std::function<void(unsigned)> m_post;
    std::uint64_t m_next = 0;
    unsigned m_last = 0;
};

decode::InterfaceCodes DeviceCodes(const CaptureInfo& info) noexcept {
    return {info.identity.interfaceClass, info.identity.interfaceProtocol};
}

}  // namespace

void PostFromWorker(DocumentSink& sink, AppMessage message, std::uintptr_t wParam, std::intptr_t lParam) {
    while (!sink.Post(message, wParam, lParam)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

PacketAnalysis::PacketAnalysis(const RecordMapper& mapper, PacketIndex& index, CaptureInfo& info,
                               ApplicationFlags& flags, DocumentSink& sink, std::uint64_t listLimit)
    : m_mapper(mapper),
      m_index(index),
      m_info(info),
      m_flags(flags),
      m_sink(sink),
      m_listLimit(listLimit < kMaxListedStreamLength ? listLimit : kMaxListedStreamLength),
      m_filter(info.settings.Filter, DeviceCodes(info)) {}

void PacketAnalysis::Post(AppMessage message, std::uintptr_t wParam, std::intptr_t lParam) {
    PostFromWorker(m_sink, message, wParam, lParam);
}

std::uint32_t PacketAnalysis::IndexFileFailed(const IndexFileError& error) {
    m_sink.ShowMessage(CannotOpenFileMessage(error.path.string(), error.systemError));
    return kIndexFileError;
}

std::uint32_t PacketAnalysis::BuildPacketIndex() {
    Post(AppMessage::WM_APP_PROGRESS, kProgressReset, 0);
    if (const auto error = m_index.Begin()) return IndexFileFailed(*error);

    ScanOptions options;
    options.maxRecordSize = m_info.maxRecordSize;
    options.cancel = &m_flags.cancelRequested;
    const std::uint64_t margin = BufferedScanMargin(options.maxRecordSize);
    const std::optional<IndexFileError> error =
        margin <= kLargestBufferedMargin ? ScanBuffered(options, margin) : ScanMapped(std::move(options));
    if (error) return IndexFileFailed(*error);
    if (const auto flushError = m_index.Flush()) return IndexFileFailed(*flushError);
    Post(AppMessage::WM_APP_PROGRESS, kProgressSetPosition, kProgressComplete);
    return kAnalysisDone;
}

std::optional<IndexFileError> PacketAnalysis::ScanBuffered(const ScanOptions& options, std::uint64_t margin) {
    // The stream is read a piece at a time into one buffer that stays in the processor's
    // cache, instead of being mapped: mapping costs a page-table entry per page, which is
    // more than the scan of the page, and the pages would then have to be given back.
    // Each piece is scanned only up to `margin` bytes before its end (unless it ends the
    // stream), so every candidate is judged on all the bytes it needs, exactly as in one
    // scan of the whole stream; the next piece starts where the scan stopped.
    const std::uint64_t length = m_mapper.StreamLength();
    std::vector<std::uint8_t> buffer(
        static_cast<std::size_t>(std::max<std::uint64_t>(kScanPiece, 4 * margin)));
    ProgressSteps progress(length, [this](unsigned percent) {
        Post(AppMessage::WM_APP_PROGRESS, kProgressSetPosition, static_cast<std::intptr_t>(percent));
    });
    std::uint64_t base = 0;
    while (base + protocol::kPacketHeaderSize < length) {
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), length - base));
        const std::span<std::uint8_t> piece(buffer.data(), wanted);
        // A failed read ends the scan early, as a failed mapping does; what was indexed stays.
        if (m_mapper.ReadStream(base, piece) != wanted) return std::nullopt;
        const bool last = base + wanted == length;
        ScanOptions pieceOptions = options;
        if (!last) pieceOptions.stopAt = wanted - margin;
        RecordScanner scanner(piece, pieceOptions);
        while (const std::optional<ScannedRecord> record = scanner.Next()) {
            progress.At(base + record->offset);
            bool stop = false;
            if (auto error = IndexRecord(*record, base, stop)) return error;
            if (stop) return std::nullopt;
        }
        if (last || scanner.Cancelled()) return std::nullopt;
        progress.At(base + scanner.Offset());
        base += scanner.Offset();
    }
    return std::nullopt;
}

std::optional<IndexFileError> PacketAnalysis::ScanMapped(ScanOptions options) {
    // Records larger than a buffered piece allows: the scan walks the mapped stream.
    const std::span<std::uint8_t> stream = m_mapper.Stream();
    options.progress = [this](unsigned percent) {
        Post(AppMessage::WM_APP_PROGRESS, kProgressSetPosition, static_cast<std::intptr_t>(percent));
    };
    RecordScanner scanner(stream, std::move(options));
    std::uint64_t prefetchedTo = 0;
    std::uint64_t releasedTo = 0;
    // The stream is mapped in ahead of the scan a window at a time (one fault per page costs
    // more than the scan), and the windows it has left are given back, so that what stays
    // resident does not grow with the file.
    const auto prefetchFrom = [&](std::uint64_t offset) {
        while (prefetchedTo < stream.size() && prefetchedTo < offset + kPrefetchWindow) {
            m_mapper.Prefetch(prefetchedTo, kPrefetchWindow);
            prefetchedTo += kPrefetchWindow;
        }
        const std::uint64_t passed = offset / kPrefetchWindow * kPrefetchWindow;
        if (passed > releasedTo + kPrefetchWindow) {
            m_mapper.Release(releasedTo, static_cast<std::size_t>(passed - kPrefetchWindow - releasedTo));
            releasedTo = passed - kPrefetchWindow;
        }
    };
    prefetchFrom(0);
    std::optional<IndexFileError> error;
    while (const std::optional<ScannedRecord> record = scanner.Next()) {
        prefetchFrom(record->offset);
        bool stop = false;
        error = IndexRecord(*record, 0, stop);
        if (error || stop) break;
    }
    m_mapper.Release(releasedTo, static_cast<std::size_t>(stream.size() - releasedTo));
    return error;
}

std::optional<IndexFileError> PacketAnalysis::IndexRecord(const ScannedRecord& found, std::uint64_t base,
                                                          bool& stop) {
    const std::uint64_t at = base + found.offset;
    if (at >= m_listLimit) {
        stop = true;
        return std::nullopt;
    }
    const std::uint32_t packetNumber = m_index.CountValidRecord();
    if (found.NeedsCut()) {
        // The cut goes into the working copy itself, wherever the scan read the record from.
        ScannedRecord inStream = found;
        inStream.offset = at;
        if (ApplyCut(m_mapper.Stream(), inStream)) {
            static_cast<void>(m_mapper.FlushStream(at, protocol::kPacketHeaderSize));
        }
    }
    return AddToIndex(found.bytes, static_cast<std::uint32_t>(at), packetNumber);
}

std::optional<IndexFileError> PacketAnalysis::AddToIndex(std::span<const std::uint8_t> record,
                                                         std::uint32_t offset, std::uint32_t packetNumber) {
    // The scan hands over only records with a whole header.
    const auto flags = protocol::LoadLe<std::uint16_t>(record.data() + protocol::kFlagsOffset);
    const std::uint8_t address = record[offsetof(protocol::PacketHeader, EndpointAddress)];
    const std::uint8_t pipeType = record[offsetof(protocol::PacketHeader, PipeType)];
    const bool pipeKnown = (flags & protocol::RECORD_PIPE_KNOWN) != 0;
    FilterSettings& filter = m_info.settings.Filter;

    if (pipeKnown) {
        const std::optional<std::size_t> position = m_index.AllEndpoints().Enter(address, pipeType);
        // While the filter is off its endpoint list follows table A, so that turning the
        // endpoint condition on later starts with every endpoint seen.
        if (filter.FilterEnabled == 0 && position) filter.FilterEndpoints[*position] = address;
    }
    if (m_filter.Enabled()) {
        const std::optional<decode::RecordView> view = decode::RecordView::FromBytes(record);
        if (!view || !m_filter.Passes(*view, packetNumber)) return std::nullopt;
    }
    if (pipeKnown) static_cast<void>(m_index.ListedEndpoints().Enter(address, pipeType));
    return m_index.Append(offset, packetNumber);
}

}  // namespace tenrec::document
