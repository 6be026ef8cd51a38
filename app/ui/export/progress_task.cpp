#include "app/ui/export/progress_task.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QProgressDialog>
#include <QPushButton>
#include <exception>
#include <mutex>
#include <thread>

namespace tenrec::ui {
namespace {

constexpr int kRange = 1000;

std::mutex g_observerMutex;
std::function<void(TaskProgress&, std::uint64_t)> g_observer;

// A progress dialog that does not go away on Cancel: the work still reads the document until
// it notices, so the window stays blocked until then.
class TaskProgressDialog : public QProgressDialog {
public:
    TaskProgressDialog(const QString& label, QWidget* parent)
        : QProgressDialog(label, QStringLiteral("キャンセル"), 0, kRange, parent) {
        setWindowTitle(QStringLiteral("Tenrec"));
        setWindowModality(parent != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
        setAutoReset(false);
        setAutoClose(false);
        setMinimumDuration(0);
        setMinimumWidth(420);
        // QProgressDialog hides itself on its own canceled(); here it only tells the work.
        QObject::disconnect(this, SIGNAL(canceled()), this, SLOT(cancel()));
    }

    void reject() override { emit canceled(); }

protected:
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        emit canceled();
    }
};

}  // namespace

void TaskProgress::Report(std::uint64_t done, std::uint64_t total) {
    const int permille =
        total == 0 ? 0 : static_cast<int>(std::min<std::uint64_t>(done, total) * kRange / total);
    if (permille != m_shownPermille) {
        m_shownPermille = permille;
        emit m_relay.progressed(permille);
    }
    std::function<void(TaskProgress&, std::uint64_t)> observer;
    {
        std::lock_guard lock(g_observerMutex);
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
    TaskProgressDialog dialog(label, parent);
    QEventLoop loop;
    QObject::connect(&relay, &ProgressRelay::progressed, &dialog, &QProgressDialog::setValue,
                     Qt::QueuedConnection);
    QObject::connect(&relay, &ProgressRelay::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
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
    std::thread worker([&] {
        try {
            work(progress);
        } catch (const std::exception& e) {
            failure = e.what();
        } catch (...) {
            failure = "unknown failure";
        }
        emit relay.finished();
    });
    loop.exec();
    worker.join();
    dialog.hide();
    return failure;
}

}  // namespace tenrec::ui
