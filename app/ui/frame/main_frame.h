#pragma once
// CMainFrame: the single main window: menu bar, toolbar "標準", the docks "Information" and
// "Data", the status bar with its message, status and progress panes, and the packet list as
// its client. It owns the document and carries out the commands.

#include <QMainWindow>
#include <filesystem>
#include <memory>

#include "app/frame/recent_files.h"
#include "app/frame/startup_config.h"

namespace tenrec::ui {

class MainFrame : public QMainWindow {
    Q_OBJECT
public:
    MainFrame(const frame::StartupConfig& config, frame::RecentFiles& recentFiles, QWidget* parent = nullptr);
    ~MainFrame() override;

    /// Opens a capture data file as the document (command line, recent list, drop). Refused,
    /// returning false, unless the frame is idle.
    bool OpenCaptureFile(const std::filesystem::path& path);

signals:
    /// The window accepted a close request (idle); the shell saves the window state now.
    void aboutToClose();
    /// The recent-file list changed; the shell writes it to the profile.
    void recentFilesChanged();
};

}  // namespace tenrec::ui
