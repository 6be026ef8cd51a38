#include "app/ui/navigation/search_runner.h"

#include <QApplication>
#include <QEventLoop>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <thread>

#include "app/ui/shell/cancel_request_progress_dialog.h"

namespace tenrec::ui {
namespace {

constexpr int kRange = 1000;
constexpr int kRefreshMs = 100;

/// What the worker and the window share while a walk runs.
struct WalkState {
    std::atomic<std::uint64_t> visited{0};
    std::atomic<bool> cancel{false};
    std::atomic<bool> done{false};
};

}  // namespace

SearchRunner::SearchRunner(QWidget& window) : QObject(&window), m_window(window) {}

navigation::SearchOutcome SearchRunner::Run(const Job& job, std::uint64_t rowsAhead) {
    WalkState walk;
    navigation::SearchOutcome outcome;
    std::exception_ptr failure;
    QEventLoop loop;

    std::thread worker([&] {
        try {
            outcome = job([&walk](std::uint64_t rows) {
                walk.visited.store(rows, std::memory_order_relaxed);
                return !walk.cancel.load(std::memory_order_relaxed);
            });
        } catch (...) {
            failure = std::current_exception();
        }
        walk.done.store(true, std::memory_order_release);
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });

    // A moment without user input first: most searches end here, with no dialog flashing up.
    QTimer delay;
    delay.setSingleShot(true);
    QObject::connect(&delay, &QTimer::timeout, &loop, &QEventLoop::quit);
    delay.start(m_showDelay);
    if (m_showDelay.count() > 0) loop.exec(QEventLoop::ExcludeUserInputEvents);
    delay.stop();

    const bool wasActive = m_window.isActiveWindow();
    bool dialogShown = false;
    if (!walk.done.load(std::memory_order_acquire)) {
        dialogShown = true;
        CancelRequestProgressDialog dialog(QStringLiteral("パケットをサーチしています..."), &m_window, kRange,
                                           Qt::ApplicationModal, 360);
        m_dialog = &dialog;
        QTimer refresh;
        QObject::connect(&refresh, &QTimer::timeout, &dialog, [&] {
            const std::uint64_t visited = walk.visited.load(std::memory_order_relaxed);
            const std::uint64_t total = std::max<std::uint64_t>(rowsAhead, 1);
            dialog.setValue(static_cast<int>(std::min(visited, total) * kRange / total));
        });
        QObject::connect(&dialog, &QProgressDialog::canceled, &dialog, [&] {
            if (walk.cancel.exchange(true)) return;
            dialog.setLabelText(QStringLiteral("中止しています..."));
            if (auto* button = dialog.findChild<QPushButton*>()) button->setEnabled(false);
        });
        dialog.show();
        dialog.setValue(0);
        refresh.start(kRefreshMs);
        emit progressShown();
        // The worker's quit may already have been handled by the first wait's loop; then the
        // done flag says so and nothing is waited for.
        if (!walk.done.load(std::memory_order_acquire)) loop.exec();
        refresh.stop();
        dialog.hide();
        m_dialog = nullptr;
    }
    // The found row takes the focus: the window it lies in comes back to the front.
    if (dialogShown && wasActive) {
        // Some platforms leave activation to the window manager and keep none meanwhile.
        m_window.activateWindow();
        QApplication::setActiveWindow(&m_window);
    }
    worker.join();
    if (failure) std::rethrow_exception(failure);
    return outcome;
}

}  // namespace tenrec::ui
