// tenrec: the desktop application.
#include <QApplication>

#include "platform/win32/version_info.h"

#ifndef TENREC_WITHOUT_MAIN_FRAME
#include "app/ui/shell/tenrec_shell.h"
#else
#include <QMainWindow>
#endif

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tenrec"));
    QApplication::setApplicationVersion(QString::fromStdString(tenrec::win32::GetModuleProductVersion()));
#ifndef TENREC_WITHOUT_MAIN_FRAME
    tenrec::ui::TenrecShell shell;
    if (const auto refused = shell.Start(QApplication::arguments())) return *refused;
    const int code = QApplication::exec();
    shell.Finish();
    return code;
#else
    // Until the main frame is built: an empty window.
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Tenrec"));
    window.show();
    return QApplication::exec();
#endif
}
