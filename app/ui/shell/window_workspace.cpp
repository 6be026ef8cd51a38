/*
 * Moves the main window's saved geometry and tool-bar/dock state between Qt's byte arrays and the
 * profile's byte vectors.
 */
#include "app/ui/shell/window_workspace.h"

#include <QByteArray>
#include <QMainWindow>

#include "app/frame/startup_workspace.h"

namespace tenrec::ui {
namespace {

// Both helpers copy the bytes; neither keeps a reference to the source buffer.
QByteArray ToBytes(const std::vector<std::uint8_t>& data) {
    return {reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size())};
}

std::vector<std::uint8_t> FromBytes(const QByteArray& bytes) {
    const auto* begin = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    return {begin, begin + bytes.size()};
}

}  // namespace

void RestoreWindowWorkspace(QMainWindow& window) {
    const auto saved = frame::ReadWorkspace();
    // Without a saved layout nothing is restored. An empty part is skipped, so the window's
    // current value for that part stays.
    if (!saved) return;
    if (!saved->geometry.empty()) window.restoreGeometry(ToBytes(saved->geometry));
    if (!saved->state.empty()) window.restoreState(ToBytes(saved->state));
}

bool SaveWindowWorkspace(const QMainWindow& window) {
    // Succeeds only when the profile writer returns 0.
    return frame::WriteWorkspace({FromBytes(window.saveGeometry()), FromBytes(window.saveState())}) == 0;
}

}  // namespace tenrec::ui
