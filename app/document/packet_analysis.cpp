#include "app/document/packet_analysis.h"

#include <chrono>
#include <thread>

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

    const std::span<std::uint8_t> stream = m_mapper.Stream();
    ScanOptions options;
    options.maxRecordSize = m_info.maxRecordSize;
    options.cancel = &m_flags.cancelRequested;
    options.progress = [this](unsigned percent) {
        Post(AppMessage::WM_APP_PROGRESS, kProgressSetPosition, static_cast<std::intptr_t>(percent));
    };
    RecordScanner scanner(stream, std::move(options));
    std::uint64_t prefetchedTo = 0;
    const auto prefetchFrom = [&](std::uint64_t offset) {
        while (prefetchedTo < stream.size() && prefetchedTo < offset + kPrefetchWindow) {
            m_mapper.Prefetch(prefetchedTo, kPrefetchWindow);
            prefetchedTo += kPrefetchWindow;
        }
    };
    prefetchFrom(0);
    while (const std::optional<ScannedRecord> record = scanner.Next()) {
        if (record->offset >= m_listLimit) break;
        prefetchFrom(record->offset);
        const std::uint32_t packetNumber = m_index.CountValidRecord();
        if (record->NeedsCut() && ApplyCut(stream, *record)) {
            static_cast<void>(m_mapper.FlushStream(record->offset, protocol::kPacketHeaderSize));
        }
        const auto offset = static_cast<std::uint32_t>(record->offset);
        if (const auto error = AddToIndex(record->bytes, offset, packetNumber))
            return IndexFileFailed(*error);
    }
    if (const auto error = m_index.Flush()) return IndexFileFailed(*error);
    Post(AppMessage::WM_APP_PROGRESS, kProgressSetPosition, kProgressComplete);
    return kAnalysisDone;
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
