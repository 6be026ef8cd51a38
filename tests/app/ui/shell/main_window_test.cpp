/*
 * Shows the main window under the test platform, waits until it is exposed, then checks the title
 * it carries.
 */
#include <QMainWindow>
#include <QTest>

#include "app/ui/shell/main_window.h"

class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void showsTitledWindow() {
        tenrec::ui::MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.windowTitle(), QStringLiteral("Tenrec"));
    }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
