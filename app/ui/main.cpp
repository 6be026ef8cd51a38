#include <QApplication>

#include "app/ui/shell/main_window.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tenrec"));
    tenrec::ui::MainWindow window;
    window.show();
    return QApplication::exec();
}
