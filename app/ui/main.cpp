// tenrec: the desktop application.
#include <QApplication>

#include "app/ui/shell/tenrec_shell.h"
#include "platform/win32/version_info.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tenrec"));
    QApplication::setApplicationVersion(QString::fromStdString(tenrec::win32::GetModuleProductVersion()));
    tenrec::ui::TenrecShell shell;
    // Start returns a code only when it refuses to run. The event loop is then never entered and
    // Finish is not called.
    if (const auto refused = shell.Start(QApplication::arguments())) return *refused;
    const int code = QApplication::exec();
    // Finish runs after the event loop has returned but before the shell is destroyed.
    shell.Finish();
    return code;
}
