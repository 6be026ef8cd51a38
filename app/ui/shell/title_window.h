#pragma once
// DlgTitle: the program's title window, a borderless picture with the notice and the two
// version lines drawn over it. It is the splash screen shown once at start-up and the version
// information window of the help menu.

#include <QDialog>
#include <QPixmap>
#include <QTimer>
#include <functional>

#include "app/frame/title_texts.h"

class QPushButton;

namespace tenrec::frame {
struct StartupConfig;
}

namespace tenrec::ui {

enum class TitleMode {
    Splash,       // closes by itself after the display time, then runs the logging reminder
    VersionInfo,  // closes by "閉じる" only
};

class DlgTitle : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDisplayTimeMs = 2531;
    static constexpr int kRevealTimeMs = kDisplayTimeMs / 2;  // 1265

    /// `revealMs` and `displayMs` are the two times; tests pass their own.
    DlgTitle(TitleMode mode, frame::TitleTexts texts, QWidget* parent = nullptr, int revealMs = kRevealTimeMs,
             int displayMs = kDisplayTimeMs);

    /// Whether the version lines are shown yet.
    [[nodiscard]] bool Revealed() const noexcept { return m_revealed; }
    [[nodiscard]] TitleMode Mode() const noexcept { return m_mode; }

signals:
    /// The reveal time has passed; the version lines are drawn from now on.
    void revealed();
    /// The splash closed after its display time: the moment of the logging reminder.
    void splashFinished();

protected:
    void paintEvent(QPaintEvent* event) override;
    void done(int result) override;

private:
    void Reveal();

    TitleMode m_mode;
    frame::TitleTexts m_texts;
    QPixmap m_picture;
    QTimer m_revealTimer;
    QTimer m_displayTimer;
    QPushButton* m_closeButton = nullptr;
    bool m_revealed = false;
};

/// The version information window (command "バージョン情報 ..."): modal, closed by "閉じる",
/// no automatic closing and no reminder.
void ShowVersionWindow(QWidget* parent, const frame::StartupConfig& config);

/// The splash screen over `parent` (modeless, deletes itself). When it closes after its display
/// time, `afterSplash` runs (the logging reminder).
void ShowSplash(QWidget* parent, const frame::StartupConfig& config, std::function<void()> afterSplash);

}  // namespace tenrec::ui
