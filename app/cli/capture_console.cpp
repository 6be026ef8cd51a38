#include "app/cli/capture_console.h"

#include <csignal>
#include <cstring>

#include "app/decode/record_view.h"
#include "app/document/capture_file_header.h"
#include "app/document/record_scan.h"
#include "platform/win32/file_mapping.h"

namespace tenrec::cli {
namespace {

std::atomic<bool> g_interrupted{false};
// A signal handler may only touch lock-free atomics, so the build fails if this flag would need a
// lock.
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

extern "C" void OnInterrupt(int) { g_interrupted.store(true); }

}  // namespace

bool ConsoleSink::Post(document::AppMessage message, std::uintptr_t wParam, std::intptr_t lParam) {
    switch (message) {
        case document::AppMessage::WM_APP_PROGRESS:
            // Only reset and set-position change the fill; every other progress subcode is
            // ignored.
            if (wParam == document::kProgressReset) m_fillPercent = 0;
            if (wParam == document::kProgressSetPosition) m_fillPercent = static_cast<std::uint32_t>(lParam);
            return true;
        case document::AppMessage::WM_APP_MONITOR_DONE: {
            const std::lock_guard guard(m_lock);
            // Written under m_lock because MonitorDone reads it from the command's thread.
            m_done = static_cast<std::uint32_t>(lParam);
            return true;
        }
        case document::AppMessage::WM_APP_ANALYSIS_DONE:
        case document::AppMessage::WM_APP_STATUS_TEXT:
        case document::AppMessage::WM_APP_STATUS_REFRESH:
            return true;
    }
    // Messages not listed above are accepted as well.
    return true;
}

bool ConsoleSink::PostStatusText(std::string_view text, std::uint32_t colour) {
    static_cast<void>(colour);
    // The trigger text comes from both threads; once is enough on a console.
    if (m_triggerShown.exchange(true)) return true;
    Line(text);
    return true;
}

void ConsoleSink::ShowMessage(const document::UserMessage& message) {
    if (message.title.empty()) {
        Line(message.text);
        return;
    }
    Line(message.title + ": " + message.text);
}

std::optional<std::uint32_t> ConsoleSink::MonitorDone() const {
    const std::lock_guard guard(m_lock);
    return m_done;
}

void ConsoleSink::EndProgressLine() {
    // Ends an unfinished progress line so that the next message starts on a line of its own.
    if (!m_progressShown) return;
    m_err << '\n';
    m_progressShown = false;
}

void ConsoleSink::Line(std::string_view text) {
    const std::lock_guard guard(m_lock);
    EndProgressLine();
    m_err << text << '\n' << std::flush;
}

void ConsoleSink::Progress(std::string_view text) {
    const std::lock_guard guard(m_lock);
    // The carriage return goes back to the start of the line, and the three spaces cover what is
    // left of a longer earlier text.
    m_err << '\r' << text << "   " << std::flush;
    m_progressShown = true;
}

void LiveRingFeed::OnRecord(std::span<const std::uint8_t> record) {
    const auto view = decode::RecordView::FromBytes(record);
    // Records that do not decode are skipped without adding anything to the ring.
    if (!view) return;
    static_cast<void>(packet_list::AddLiveSummary(m_ring, m_monitoringRunning, *view, m_context));
}

InterruptGuard::InterruptGuard() {
    // Cleared so that a Ctrl+C from an earlier guard's lifetime does not stop this run.
    g_interrupted.store(false);
    m_previous = std::signal(SIGINT, &OnInterrupt);
}

// When installing the handler failed, the default handler is restored instead of SIG_ERR.
InterruptGuard::~InterruptGuard() { std::signal(SIGINT, m_previous == SIG_ERR ? SIG_DFL : m_previous); }

bool InterruptGuard::Interrupted() noexcept { return g_interrupted.load(); }

std::optional<std::uint64_t> CountSavedRecords(const std::filesystem::path& path,
                                               std::uint32_t maxRecordSize) {
    win32::FileHandle file = win32::CreateFile(path, win32::GENERIC_READ, win32::FILE_SHARE_READ,
                                               win32::CreationDisposition::OpenExisting);
    if (!file) return std::nullopt;
    std::uint64_t size = 0;
    if (!win32::GetFileSizeEx(file, size)) return std::nullopt;
    // A file no longer than the header holds no stream, so it counts 0 without being mapped.
    if (size <= document::kCaptureHeaderSize) return 0;
    win32::FileMapping mapping = win32::CreateFileMapping(file, win32::PAGE_READONLY);
    if (!mapping) return std::nullopt;
    win32::MappedView view = win32::MapViewOfFile(mapping, win32::FILE_MAP_READ, 0, 0);
    if (!view) return std::nullopt;
    document::ScanOptions options;
    options.maxRecordSize = maxRecordSize;
    // The scan starts right after the header, with the record size limit given by the caller.
    return document::CountValidRecords(view.Bytes().subspan(document::kCaptureHeaderSize), options);
}

}  // namespace tenrec::cli
