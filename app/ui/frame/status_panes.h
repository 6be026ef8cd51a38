#pragma once
// The status bar's three panes: the message pane (450), the status pane (300, stretching,
// raised) and the progress pane (150, a bar with range 100).

#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>
#include <cstdint>
#include <string_view>

#include "app/frame/progress_pane.h"

namespace tenrec::ui {

class StatusPanes {
public:
    static constexpr int kMessageWidth = 450;
    static constexpr int kStatusWidth = 300;
    static constexpr int kProgressWidth = 150;

    /// Adds the panes to `bar`, which owns them.
    explicit StatusPanes(QStatusBar& bar);

    void SetMessage(std::string_view text);
    /// `colour` is a COLORREF (0x00BBGGRR).
    void SetStatus(std::string_view text, std::uint32_t colour);
    void SetProgress(const frame::ProgressPane& pane);

    [[nodiscard]] QLabel& MessagePane() const noexcept { return *m_message; }
    [[nodiscard]] QLabel& StatusPane() const noexcept { return *m_status; }
    [[nodiscard]] QProgressBar& ProgressBar() const noexcept { return *m_progress; }

private:
    QLabel* m_message;
    QLabel* m_status;
    QProgressBar* m_progress;
};

}  // namespace tenrec::ui
