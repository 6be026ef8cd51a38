#include "app/document/packet_analysis.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>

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
    options.progress = [this](unsigned percent) {
        Post(AppMessage::WM_APP_PROGRESS, kProgressSetPosition, static_cast<std::intptr_t>(percent));
    };
    bool scanned = false;
    std::optional<IndexFileError> error = ScanBuffered(options, scanned);
    if (!scanned) error = ScanMapped(std::move(options));
    if (error) return IndexFileFailed(*error);
    if (const auto flushError = m_index.Flush()) return IndexFileFailed(*flushError);
    Post(AppMessage::WM_APP_PROGRESS, kProgressSetPosition, kProgressComplete);
    return kAnalysisDone;
}

std::optional<IndexFileError> PacketAnalysis::ScanBuffered(const ScanOptions& options, bool& scanned) {
    // The stream is read through the file a piece at a time: nothing of it is mapped.
    std::optional<IndexFileError> error;
    const auto read = [this](std::uint64_t offset, std::span<std::uint8_t> buffer) {
        return m_mapper.ReadStream(offset, buffer);
    };
    scanned = ScanInPieces(m_mapper.StreamLength(), read, options, [&](const ScannedRecord& record) {
        bool stop = false;
        error = IndexRecord(record, stop);
        return !error && !stop;
    });
    return error;
}

std::optional<IndexFileError> PacketAnalysis::ScanMapped(ScanOptions options) {
    // Records larger than a buffered piece allows: the scan walks the mapped stream.
    const std::span<std::uint8_t> stream = m_mapper.Stream();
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
        error = IndexRecord(*record, stop);
        if (error || stop) break;
    }
    m_mapper.Release(releasedTo, static_cast<std::size_t>(stream.size() - releasedTo));
    return error;
}

std::optional<IndexFileError> PacketAnalysis::IndexRecord(const ScannedRecord& found, bool& stop) {
    if (found.offset >= m_listLimit) {
        stop = true;
        return std::nullopt;
    }
    const std::uint32_t packetNumber = m_index.CountValidRecord();
    // The cut goes into the data file itself (or over every read of a file opened in place),
    // wherever the scan read the record from.
    if (found.NeedsCut()) m_mapper.StoreCut(found.offset, found.cutRecordSize, found.cutDataLength);
    return AddToIndex(found.bytes, static_cast<std::uint32_t>(found.offset), packetNumber);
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
