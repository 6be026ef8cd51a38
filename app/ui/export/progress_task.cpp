/*
 * Runs long work on a std::thread while the window thread spins a local event loop under a modal
 * CancelRequestProgressDialog. The worker reaches the window only through ProgressRelay's queued
 * signals: progressed sets the dialog's value and finished quits the loop. A cancel travels the
 * other way through TaskProgress's atomic flag. After the loop ends, the worker is joined before
 * its failure text is read and the dialog is hidden.
 */
#include "app/ui/export/progress_task.h"

#include <QEventLoop>
#include <QProgressDialog>
#include <QPushButton>
#include <exception>
#include <mutex>
#include <thread>

#include "app/ui/shell/cancel_request_progress_dialog.h"

namespace tenrec::ui {
namespace {

// Progress is counted in thousandths, and the dialog's maximum is the same value.
constexpr int kRange = 1000;

std::mutex g_observerMutex;
std::function<void(TaskProgress&, std::uint64_t)> g_observer;

}  // namespace

void TaskProgress::Report(std::uint64_t done, std::uint64_t total) {
    // min clamps an overshoot, and a zero total shows 0. Example: done 3 of total 7 gives 3000 / 7
    // = 428.
    const int permille =
        total == 0 ? 0 : static_cast<int>(std::min<std::uint64_t>(done, total) * kRange / total);
    // Only changes are emitted, so fine-grained reports do not flood the window thread's queue.
    if (permille != m_shownPermille) {
        m_shownPermille = permille;
        emit m_relay.progressed(permille);
    }
    std::function<void(TaskProgress&, std::uint64_t)> observer;
    {
        std::lock_guard lock(g_observerMutex);
        // Copied under the lock and called outside it, so a test may replace the observer without
        // waiting for a running call.
        observer = g_observer;
    }
    if (observer) observer(*this, done);
}

void TaskProgress::SetReportObserverForTesting(std::function<void(TaskProgress&, std::uint64_t)> observer) {
    std::lock_guard lock(g_observerMutex);
    g_observer = std::move(observer);
}

std::optional<std::string> RunWithProgress(QWidget* parent, const QString& label,
                                           const std::function<void(TaskProgress&)>& work) {
    ProgressRelay relay;
    TaskProgress progress(relay);
    // Cancel does not close it: the work still reads the document until it notices, so the
    // window stays blocked until then.
    CancelRequestProgressDialog dialog(label, parent, kRange,
                                       parent != nullptr ? Qt::WindowModal : Qt::ApplicationModal, 420);
    QEventLoop loop;
    // Queued, because these signals are emitted on the worker thread and the dialog and loop must
    // only be touched on the window thread.
    QObject::connect(&relay, &ProgressRelay::progressed, &dialog, &QProgressDialog::setValue,
                     Qt::QueuedConnection);
    QObject::connect(&relay, &ProgressRelay::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    // Runs on the window thread; a second cancel signal after the first, such as Escape after the
    // button, does nothing.
    QObject::connect(&dialog, &QProgressDialog::canceled, &dialog, [&progress, &dialog, &label] {
        if (progress.Cancelled()) return;
        progress.Cancel();
        // The first line says what happens now; the lines after it (the file) stay.
        const qsizetype firstLineEnd = label.indexOf(QLatin1Char('\n'));
        dialog.setLabelText(QStringLiteral("中止しています...") +
                            (firstLineEnd < 0 ? QString() : label.mid(firstLineEnd)));
        if (auto* button = dialog.findChild<QPushButton*>()) button->setEnabled(false);
    });
    // Shown before anything else runs, so the window is blocked from the start.
    dialog.show();
    dialog.setValue(0);

    std::optional<std::string> failure;
    // The worker writes failure by reference; the window thread reads it only after join.
    std::thread worker([&] {
        try {
            work(progress);
        } catch (const std::exception& e) {
            failure = e.what();
        } catch (...) {
            failure = "unknown failure";
        }
        // Emitted after an exception too, since both catch clauses fall through to here, so the
        // loop always ends.
        emit relay.finished();
    });
    // If the work ends before exec starts, the queued quit waits in the event queue and ends the
    // loop as soon as it runs.
    loop.exec();
    worker.join();
    dialog.hide();
    return failure;
}

}  // namespace tenrec::ui
