#pragma once
// What the monitoring commands of tenrec-cli put in place of the main window: a sink that
// writes messages to the error stream and keeps the posted progress and end of the run, the
// live list's ring fed by the reader thread, Ctrl+C as the stop command, and the count of the
// records a saved capture holds.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <ostream>

#include "app/document/document_sink.h"
#include "app/engine/monitor_obj.h"
#include "app/packet_list/live_ring.h"
#include "app/packet_list/text_context.h"

namespace tenrec::cli {

/// The main window of a headless run. Messages and status texts are written to `err` as they
/// come (from any thread); progress and the end of the run are kept for the command's loop.
class ConsoleSink : public document::DocumentSink {
public:
    explicit ConsoleSink(std::ostream& err) : m_err(err) {}

    bool Post(document::AppMessage message, std::uintptr_t wParam, std::intptr_t lParam) override;
    bool PostStatusText(std::string_view text, std::uint32_t colour) override;
    void ShowMessage(const document::UserMessage& message) override;

    /// The fill level last posted, in percent.
    [[nodiscard]] std::uint32_t FillPercent() const noexcept { return m_fillPercent.load(); }
    /// Whether the trigger text has been posted.
    [[nodiscard]] bool TriggerShown() const noexcept { return m_triggerShown.load(); }
    /// WM_APP_MONITOR_DONE's status once it has been posted.
    [[nodiscard]] std::optional<std::uint32_t> MonitorDone() const;

    /// Writes one line to the error stream, in turn with the worker threads' messages.
    void Line(std::string_view text);
    /// Rewrites the progress line (no line end), in turn with the other writes.
    void Progress(std::string_view text);

private:
    void EndProgressLine();  // called under m_lock

    std::ostream& m_err;
    mutable std::mutex m_lock;  // guards m_err, m_done and m_progressShown
    std::optional<std::uint32_t> m_done;
    bool m_progressShown = false;
    std::atomic<std::uint32_t> m_fillPercent{0};
    std::atomic<bool> m_triggerShown{false};
};

/// Feeds the live list's ring with every record the reader thread takes, as the document's
/// AddLiveSummary does while monitoring runs.
class LiveRingFeed : public engine::RecordReceiver {
public:
    LiveRingFeed(const std::atomic<bool>& monitoringRunning, packet_list::ListTextContext context)
        : m_monitoringRunning(monitoringRunning), m_context(context) {}
    void OnRecord(std::span<const std::uint8_t> record) override;
    [[nodiscard]] const packet_list::LiveRing& Ring() const noexcept { return m_ring; }

private:
    const std::atomic<bool>& m_monitoringRunning;
    packet_list::ListTextContext m_context;
    packet_list::LiveRing m_ring;
};

/// Ctrl+C (SIGINT) as the stop command while it lives: the handler only sets a flag, which
/// the command's loop polls. The previous handler comes back on destruction.
class InterruptGuard {
public:
    InterruptGuard();
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;
    [[nodiscard]] static bool Interrupted() noexcept;

private:
    using Handler = void (*)(int);
    Handler m_previous;
};

/// Number of valid records in the stream of the capture data file `path` whose records are at
/// most `maxRecordSize` bytes; nullopt when it cannot be read.
[[nodiscard]] std::optional<std::uint64_t> CountSavedRecords(const std::filesystem::path& path,
                                                             std::uint32_t maxRecordSize);

}  // namespace tenrec::cli
