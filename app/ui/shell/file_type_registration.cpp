/*
 * At start-up, writes the capture file type's MIME package and desktop entry under the XDG data
 * home for the running executable. It then refreshes only the cache folders that received a write.
 */
#include "app/ui/shell/file_type_registration.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include "app/frame/startup_file_type.h"

namespace tenrec::ui {
namespace {

// Runs `tool folder` in the background: the caches only serve the desktop, not this start.
void RefreshCache(const QString& tool, const std::filesystem::path& folder) {
    const QString program = QStandardPaths::findExecutable(tool);
    // A tool that is not on the search path is skipped silently.
    if (program.isEmpty()) return;
    // Not waited for, and its result is ignored.
    QProcess::startDetached(program, {QString::fromStdString(folder.string())});
}

}  // namespace

void RegisterCaptureFileTypeForUser() {
    const auto dataHome = frame::XdgDataHome();
    // Without a data home nothing is registered.
    if (!dataHome) return;
    const std::filesystem::path executable = QCoreApplication::applicationFilePath().toStdString();
    if (executable.empty()) return;
    const frame::FileTypeRegistration result = frame::RegisterCaptureFileType(*dataHome, executable);
    if (result.mimePackage == frame::FileWrite::Written) {
        RefreshCache(QStringLiteral("update-mime-database"), *dataHome / "mime");
    }
    if (result.desktopEntry == frame::FileWrite::Written) {
        RefreshCache(QStringLiteral("update-desktop-database"), *dataHome / "applications");
    }
}

}  // namespace tenrec::ui
