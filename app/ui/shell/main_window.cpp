/*
 * A main window titled Tenrec, 1024 by 720, whose statusBar() call creates its status bar.
 */
#include "app/ui/shell/main_window.h"

#include <QStatusBar>

namespace tenrec::ui {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Tenrec"));
    resize(1024, 720);
    statusBar();
}

}  // namespace tenrec::ui
