#pragma once
// The main window's layout in the profile: restored at start, saved when the window closes.

class QMainWindow;

namespace tenrec::ui {

/// Restores geometry, tool bars and docking panes saved by an earlier run; without a saved
/// layout (first start, or after a menu reset) the window keeps its default layout.
void RestoreWindowWorkspace(QMainWindow& window);

/// Saves the window's geometry, tool bars and docking panes. False when the profile cannot be written.
bool SaveWindowWorkspace(const QMainWindow& window);

}  // namespace tenrec::ui
