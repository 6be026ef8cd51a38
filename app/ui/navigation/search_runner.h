#pragma once
// Runs a search, jump or mark search off the window's thread. The window keeps drawing but
// takes no input; a search still running after a moment shows a modal progress dialog whose
// "キャンセル" stops it. The worker only reads the capture and reports through atomics: it
// never touches a widget.

#include <QObject>
#include <chrono>
#include <cstdint>
#include <functional>

#include "app/navigation/search_outcome.h"

class QProgressDialog;
class QWidget;

namespace tenrec::ui {

class SearchRunner : public QObject {
    Q_OBJECT
public:
    using Job = std::function<navigation::SearchOutcome(const navigation::SearchProgress&)>;

    explicit SearchRunner(QWidget& window);

    /// Runs `job` on a worker thread and returns its outcome once it has ended (Cancelled
    /// when the user stopped it). `rowsAhead` is how many rows the walk may visit, the
    /// progress bar's full length.
    [[nodiscard]] navigation::SearchOutcome Run(const Job& job, std::uint64_t rowsAhead);

    /// How long a search runs before its progress dialog shows (tests: zero).
    void SetShowDelay(std::chrono::milliseconds delay) noexcept { m_showDelay = delay; }

    /// The progress dialog while it is shown, else null.
    [[nodiscard]] QProgressDialog* ProgressDialog() const noexcept { return m_dialog; }

signals:
    /// The progress dialog has just been shown.
    void progressShown();

private:
    QWidget& m_window;
    std::chrono::milliseconds m_showDelay{400};
    QProgressDialog* m_dialog = nullptr;  // lives on Run's stack while shown
};

}  // namespace tenrec::ui
