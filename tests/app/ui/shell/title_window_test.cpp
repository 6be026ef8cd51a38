// The title window as splash screen and as version window, under the offscreen platform.
#include "app/ui/shell/title_window.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "app/frame/startup_config.h"
#include "app/ui/shell/title_picture.h"

using tenrec::ui::DlgTitle;
using tenrec::ui::TitleMode;

namespace {

constexpr int kNever = 3600 * 1000;  // a timer that does not fire during a test
constexpr int kGuardMs = 10000;      // failure guard for waits on signals

tenrec::frame::TitleTexts Texts() {
    return tenrec::frame::BuildTitleTexts("1.2.3", true, {true, std::string("0.5.1.1")});
}

// Pixels of `image` inside `area` that look like the colour of the version lines (yellow) or the
// notice (RGB 192,16,96), allowing for anti-aliasing.
int CountYellow(const QImage& image, QRect area) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 180 && c.green() > 180 && c.blue() < 90) ++n;
        }
    }
    return n;
}

int CountNoticeColour(const QImage& image, QRect area) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 150 && c.green() < 110 && c.blue() > 60 && c.blue() < 160) ++n;
        }
    }
    return n;
}

QPushButton* CloseButton(const DlgTitle& dialog) {
    for (auto* button : dialog.findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("閉じる")) return button;
    }
    return nullptr;
}

}  // namespace

class TitleWindowTest : public QObject {
    Q_OBJECT
private slots:
    void versionWindowClosedBeforeTheRevealShowsNoVersionLines() {
        DlgTitle dialog(TitleMode::VersionInfo, Texts(), nullptr, kNever, kNever);
        QSignalSpy splashDone(&dialog, &DlgTitle::splashFinished);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.size(), tenrec::ui::kTitlePictureSize);

        const QImage before = dialog.grab().toImage();
        QCOMPARE(CountYellow(before, tenrec::ui::kProgramVersionArea), 0);
        QCOMPARE(CountYellow(before, tenrec::ui::kDriverVersionArea), 0);
        QVERIFY(CountNoticeColour(before, tenrec::ui::kNoticeArea) > 50);  // the notice is there at once

        QPushButton* close = CloseButton(dialog);
        QVERIFY(close != nullptr);
        QVERIFY(close->isVisible());
        QTest::mouseClick(close, Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!dialog.isVisible());
        QVERIFY(!dialog.Revealed());
        QCOMPARE(splashDone.count(), 0);  // no reminder from the version window
    }

    void versionWindowRevealsBothLinesAndWaitsForTheUser() {
        DlgTitle dialog(TitleMode::VersionInfo, Texts(), nullptr, 10, 20);
        QSignalSpy revealed(&dialog, &DlgTitle::revealed);
        QSignalSpy splashDone(&dialog, &DlgTitle::splashFinished);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTRY_COMPARE_WITH_TIMEOUT(revealed.count(), 1, kGuardMs);
        QVERIFY(dialog.Revealed());

        const QImage after = dialog.grab().toImage();
        QVERIFY(CountYellow(after, tenrec::ui::kProgramVersionArea) > 30);
        QVERIFY(CountYellow(after, tenrec::ui::kDriverVersionArea) > 30);
        // Right-aligned: the lines end near the right edge of their areas.
        const QRect rightEnd = tenrec::ui::kDriverVersionArea.adjusted(250, 0, 0, 0);
        QVERIFY(CountYellow(after, rightEnd) > 5);

        QTest::qWait(100);  // well past the display time: the version window does not close by itself
        QVERIFY(dialog.isVisible());
        QTest::mouseClick(CloseButton(dialog), Qt::LeftButton);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(splashDone.count(), 0);
    }

    void splashClosesByItselfAndRunsTheReminder() {
        DlgTitle dialog(TitleMode::Splash, Texts(), nullptr, 10, 60);
        QSignalSpy revealed(&dialog, &DlgTitle::revealed);
        QSignalSpy splashDone(&dialog, &DlgTitle::splashFinished);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(!CloseButton(dialog)->isVisible());  // no buttons on the splash
        QTRY_COMPARE_WITH_TIMEOUT(splashDone.count(), 1, kGuardMs);
        QCOMPARE(revealed.count(), 1);  // the reveal came first
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!dialog.isVisible());
    }

    // Closed early (Escape), the splash still leads to the reminder, once.
    void splashClosedEarlyStillReminds() {
        DlgTitle dialog(TitleMode::Splash, Texts(), nullptr, kNever, kNever);
        QSignalSpy splashDone(&dialog, &DlgTitle::splashFinished);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(splashDone.count(), 1);
        QVERIFY(!dialog.Revealed());
    }

    // The start-up splash over the main window: it goes away after its display time and then,
    // once, the reminder runs.
    void startupSplashRunsTheCallbackAfterClosing() {
        QWidget mainWindow;
        mainWindow.resize(800, 600);
        mainWindow.show();
        QVERIFY(QTest::qWaitForWindowExposed(&mainWindow));
        tenrec::frame::StartupConfig config;
        config.driverFilePath = "/nonexistent/Drivers/TapUsbFilterX64.Sys";
        int reminders = 0;
        bool splashGoneFirst = false;
        tenrec::ui::ShowSplash(&mainWindow, config, [&] {
            ++reminders;
            splashGoneFirst = mainWindow.findChildren<DlgTitle*>().isEmpty() ||
                              !mainWindow.findChild<DlgTitle*>()->isVisible();
        });
        auto* splash = mainWindow.findChild<DlgTitle*>();
        QVERIFY(splash != nullptr);
        QCOMPARE(splash->Mode(), TitleMode::Splash);
        QVERIFY(splash->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(reminders, 1, kGuardMs);
        QVERIFY(splashGoneFirst);
        QTRY_VERIFY_WITH_TIMEOUT(mainWindow.findChildren<DlgTitle*>().isEmpty(), kGuardMs);  // deleted
        QCOMPARE(reminders, 1);
    }
};

QTEST_MAIN(TitleWindowTest)
#include "title_window_test.moc"
