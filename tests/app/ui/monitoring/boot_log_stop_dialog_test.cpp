// The end-of-connection-logging dialog under the offscreen platform: OK disabled with no
// logging device, the selected device's own texts, info line and buffer size, a rescan, and
// the choice handed back by the modal run. With TENREC_SHOTS_DIR set, the dialog with a
// logging device and with none is also saved there as PNG files.
#include "app/ui/monitoring/boot_log_stop_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <map>

#include "app/engine/device_scan.h"

using tenrec::monitoring::BootLogDeviceReading;
using tenrec::monitoring::BootLogDeviceScanner;
using tenrec::ui::DlgMonitorBootLogStop;

namespace {

// Fake scanner whose answers come only from the devices map. ScanLoggingDevices lists the numbers
// whose reading has logging set, in ascending order because std::map is ordered, so combo index 0
// is the lowest logging device number.
class FakeScanner final : public BootLogDeviceScanner {
public:
    std::vector<int> ScanLoggingDevices() override {
        std::vector<int> numbers;
        for (const auto& [n, reading] : devices) {
            if (reading.logging) numbers.push_back(n);
        }
        return numbers;
    }
    BootLogDeviceReading ReadDevice(int number) override {
        const auto it = devices.find(number);
        // An unknown device number yields a default-constructed reading rather than an error, so
        // the dialog can be handed a device that has vanished from the map.
        return it == devices.end() ? BootLogDeviceReading{} : it->second;
    }
    // Every added device is opened and logging, with fixed device texts apart from desc. Adding a
    // number that already exists overwrites its reading.
    void Add(int number, std::uint32_t bufferBytes, const std::u16string& desc, bool removed = false) {
        BootLogDeviceReading r;
        r.opened = true;
        r.logging = true;
        r.removed = removed;
        r.bufferBytes = bufferBytes;
        r.info.texts.deviceDesc = desc;
        r.info.texts.deviceText = u"USB Flash Disk";
        r.info.texts.deviceId = u"USB\\VID_0781&PID_5567\\4C530001";
        r.info.texts.compatibleId = u"USB\\Class_08&SubClass_06&Prot_50";
        r.info.texts.instanceId = u"4C530001";
        devices[number] = r;
    }
    // Public so that a test can change a reading between scans or selections, as
    // selectionShowsThatDevicesOwnState does by clearing logging.
    std::map<int, BootLogDeviceReading> devices;
};

// Looks a widget up by object name, recursively. A missing name aborts the whole run with qFatal
// instead of failing one compare, because every later step would dereference it.
template <typename T>
T* Find(QWidget* dialog, const char* name) {
    T* widget = dialog->findChild<T*>(QString::fromLatin1(name));
    if (widget == nullptr) qFatal("no widget %s", name);
    return widget;
}

// Does nothing unless TENREC_SHOTS_DIR is set. adjustSize runs first so the picture has the
// dialog's laid-out size, and a failed save only warns, so the test itself never fails on
// screenshots.
void Save(QWidget* dialog, const char* file) {
    const char* dir = std::getenv("TENREC_SHOTS_DIR");
    if (dir == nullptr) return;
    dialog->adjustSize();
    if (!dialog->grab().save(QString::fromUtf8(dir) + QLatin1Char('/') + QString::fromLatin1(file))) {
        qWarning("could not save %s", file);
    }
}

}  // namespace

class BootLogStopDialogTest : public QObject {
    Q_OBJECT
private slots:
    void emptyListDisablesOk() {
        FakeScanner scanner;
        DlgMonitorBootLogStop dialog(scanner, nullptr);
        dialog.show();
        QVERIFY(!Find<QPushButton>(&dialog, "ok")->isEnabled());
        QCOMPARE(Find<QPushButton>(&dialog, "ok")->text(), QStringLiteral("モニタ終了"));
        QCOMPARE(Find<QComboBox>(&dialog, "target")->count(), 0);
        // With no logging device selected, Choice is empty.
        QVERIFY(!dialog.Choice());
        Save(&dialog, "boot_log_stop_empty.png");

        // A device that starts logging is found by the rescan.
        scanner.Add(5, 16u << 20, u"Mass Storage");
        // The rescan button scans again, so device 5, added after construction, now fills the list
        // and enables OK.
        QTest::mouseClick(Find<QPushButton>(&dialog, "rescan"), Qt::LeftButton);
        QVERIFY(Find<QPushButton>(&dialog, "ok")->isEnabled());
        QCOMPARE(Find<QComboBox>(&dialog, "target")->currentText(), QStringLiteral("\\\\.\\VAVARUZOD5"));
    }

    void selectionShowsThatDevicesOwnState() {
        FakeScanner scanner;
        scanner.Add(1, 32u << 20, u"Mass Storage");
        // 256 * 1024 bytes is a quarter of a megabyte, while 32u << 20 is exactly 32 MB. The
        // checks below expect the smaller buffer to be shown and handed back as 1 MB.
        scanner.Add(4, 256 * 1024, u"Keyboard", true);
        DlgMonitorBootLogStop dialog(scanner, nullptr);
        dialog.show();
        QCOMPARE(Find<QLineEdit>(&dialog, "deviceDesc")->text(), QStringLiteral("Mass Storage"));
        QCOMPARE(Find<QLabel>(&dialog, "bufferSize")->text(), QStringLiteral("32 MB"));
        Save(&dialog, "boot_log_stop.png");

        // Index 1 is device 4, since the scan returns numbers in ascending order.
        Find<QComboBox>(&dialog, "target")->setCurrentIndex(1);
        QCOMPARE(Find<QLineEdit>(&dialog, "deviceDesc")->text(), QStringLiteral("Keyboard"));
        QCOMPARE(Find<QLabel>(&dialog, "bufferSize")->text(), QStringLiteral("1 MB"));  // never 0
        QVERIFY(Find<QLabel>(&dialog, "infoLine")->text().contains(QStringLiteral("取り外された可能性")));
        const auto choice = dialog.Choice();
        QVERIFY(choice);
        QCOMPARE(choice->deviceNumber, 4);
        QCOMPARE(int{choice->driverBufferMb}, 1);

        // The first device ended its logging meanwhile: selecting it again shows no size.
        scanner.devices[1].logging = false;
        // Reselecting index 0 reads device 1 again, which now reports no logging, so OK is
        // disabled and no size is shown.
        Find<QComboBox>(&dialog, "target")->setCurrentIndex(0);
        QVERIFY(!Find<QPushButton>(&dialog, "ok")->isEnabled());
        QVERIFY(Find<QLabel>(&dialog, "bufferSize")->text().isEmpty());
    }

    void modalRunHandsBackTheChoice() {
        FakeScanner scanner;
        scanner.Add(2, 8u << 20, u"Mass Storage");
        tenrec::ui::BootLogStopInput input;
        input.scanner = &scanner;
        // The zero-delay timer fires only once RunBootLogStopDialog has entered its modal loop. It
        // must be queued before the call, because the call blocks until the dialog closes.
        QTimer::singleShot(0, [] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal == nullptr) qFatal("no modal dialog");
            QTest::mouseClick(Find<QPushButton>(modal, "ok"), Qt::LeftButton);
        });
        const auto choice = tenrec::ui::RunBootLogStopDialog(nullptr, input);
        QVERIFY(choice);
        QCOMPARE(QString::fromStdString(choice->devicePath), QStringLiteral("\\\\.\\VAVARUZOD2"));
        // 8u << 20 is 8388608 bytes, the buffer given to device 2.
        QCOMPARE(choice->driverBufferBytes, 8u << 20);

        // Closing the dialog instead of pressing OK makes the second run return an empty choice.
        QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
        QVERIFY(!tenrec::ui::RunBootLogStopDialog(nullptr, input));
    }
};

// QTEST_MAIN builds the application object and runs each private slot as a test. The .moc include
// is needed because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(BootLogStopDialogTest)
#include "boot_log_stop_dialog_test.moc"
