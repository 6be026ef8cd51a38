#pragma once
// CTenrecApp's work: what happens between the program's start and its main window, and at
// its end. One instance per process; everything runs on the user-interface thread.

#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "app/document/document_sink.h"
#include "app/frame/recent_files.h"
#include "app/frame/startup_config.h"
#include "app/frame/startup_instance.h"

class QWidget;

namespace tenrec::ui {

class MainFrame;

/// How the shell shows a message box; tests record them instead.
using MessagePresenter = std::function<void(QWidget* parent, const document::UserMessage&)>;

struct ShellOptions {
    MessagePresenter showMessage;  // empty: real message boxes
    bool registerFileType = true;  // write the desktop entry and MIME type for the user
};

class TenrecShell : public QObject {
    Q_OBJECT
public:
    TenrecShell() : TenrecShell(ShellOptions{}) {}
    explicit TenrecShell(ShellOptions options);
    ~TenrecShell() override;

    /// Start-up: the private temporary folder, the single-instance check, the system check,
    /// the profile, the file type, the main window with the layout of the last run, the capture
    /// named by `arguments` (the program's, with the program name first), then the window and
    /// the splash. Nothing when the program runs on, else the exit code of a refused start.
    [[nodiscard]] std::optional<int> Start(const QStringList& arguments);

    /// After the event loop: stores the recent list and applies a requested menu reset (after
    /// the window saved its layout when it closed).
    void Finish();

    [[nodiscard]] MainFrame* Frame() const noexcept { return m_frame.get(); }
    [[nodiscard]] const frame::StartupConfig& Config() const noexcept { return m_config; }

private:
    void Show(QWidget* parent, const document::UserMessage& message) const;
    void RemindOfLoggingDevices();

    ShellOptions m_options;
    frame::StartupConfig m_config;
    frame::InstanceClaim m_instance;
    frame::RecentFiles m_recentFiles;
    std::unique_ptr<MainFrame> m_frame;  // destroyed before the mutex is released
};

}  // namespace tenrec::ui
