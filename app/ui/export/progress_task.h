#pragma once
// Long work off the window's thread: a worker runs it while a modal progress dialog shows how
// far it has come and offers to cancel it. The window keeps painting meanwhile; the dialog's
// modality keeps the commands (and so the document) still until the work has returned.

#include <QObject>
#include <QString>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tenrec::ui {

/// Carries the worker's reports to the dialog as queued signals.
class ProgressRelay : public QObject {
    Q_OBJECT
signals:
    void progressed(int permille);
    void finished();
};

/// What the work sees of its dialog: where to report and whether the user cancelled.
class TaskProgress {
public:
    explicit TaskProgress(ProgressRelay& relay) noexcept : m_relay(relay) {}

    /// `done` of `total` (any unit). Worker thread; posts to the dialog only when the shown
    /// value changes.
    void Report(std::uint64_t done, std::uint64_t total);
    /// The flag the work polls; set once the user cancelled.
    [[nodiscard]] const std::atomic<bool>* CancelFlag() const noexcept { return &m_cancel; }
    [[nodiscard]] bool Cancelled() const noexcept { return m_cancel.load(std::memory_order_relaxed); }
    /// The user's cancel. Window thread.
    void Cancel() noexcept { m_cancel.store(true); }

    /// Tests only: called on the worker thread after each report, to hold the work at a known
    /// point. Empty: none.
    static void SetReportObserverForTesting(std::function<void(TaskProgress&, std::uint64_t done)> observer);

private:
    ProgressRelay& m_relay;
    std::atomic<bool> m_cancel{false};
    int m_shownPermille = -1;  // worker thread only
};

/// Runs `work` on a worker thread under a window-modal progress dialog over `parent` that shows
/// `label`. Cancel (the button, Escape or closing the dialog) sets the work's cancel flag; the
/// dialog stays up, saying so, until the work has returned. Returns when it has: nothing, or
/// the text of an exception the work let out.
[[nodiscard]] std::optional<std::string> RunWithProgress(QWidget* parent, const QString& label,
                                                         const std::function<void(TaskProgress&)>& work);

}  // namespace tenrec::ui
