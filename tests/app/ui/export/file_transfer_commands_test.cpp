// The file-transfer commands under the offscreen platform: the CDB option dialog, targets that
// are the open capture's own files, a long export cancelled from its progress dialog, failures
// to create or write, and the import of gzip-compressed captures. The file dialogs and message
// boxes are answered through SetTransferUi; the progress dialog is the real one.
#include "app/ui/export/file_transfer_commands.h"

#include <zlib.h>

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/export/cdb_log_line.h"
#include "app/export_common/export_messages.h"
#include "app/ui/export/dlg_cdb_csv_setting.h"
#include "app/ui/export/progress_task.h"
#include "app/ui/export/transfer_dialogs.h"
#include "tests/app/pcap_import/pcap_test_file.h"
#include "tests/support/opened_capture.h"
#include "tests/support/record_file_builder.h"

namespace tenrec::ui {
namespace {

namespace fs = std::filesystem;
using document::UserMessage;

// More rows than one progress step (65536): a cancel at the second report finds lines written.
constexpr std::uint32_t kLongRows = 70'000;
// Tests the export and import commands on real documents opened from generated captures.
// SetTransferUi replaces the file dialog, the CDB option dialog and the message box with lambdas
// over the fixture's fields. m_answer is the chosen file, m_cdbAnswer the option dialog's answer,
// and m_messages collects what would have been shown. TaskProgress::SetReportObserverForTesting
// hooks each progress report on the worker thread. The cancel tests use it to click the real
// dialog's Cancel on the GUI thread and hold the worker until it sees the cancel. kCancelAt is
// both the report at which that happens and the exact line count expected afterwards.
constexpr std::uint64_t kCancelAt = 65'536;
// A failure guard only: the waits below end on explicit signals.
constexpr auto kGuard = std::chrono::seconds(60);

// Reads the whole file as bytes. A file that cannot be opened gives an empty vector.
std::vector<std::uint8_t> ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Counts '\n' bytes, so a last line with no newline is not counted.
std::size_t LineCount(const fs::path& path) {
    const auto bytes = ReadAll(path);
    return static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
}

// A capture the user opened from a file of their own: the document maps a working copy and
// keeps two index files.
class OpenCapture {
public:
    // Writes rows request records into capture.ZBu, setting the identity fields tested as
    // Bulk-Only when bulkOnly is true, and opens the file with a document whose working folder is
    // tmp. StopWorkerThreads is called right after opening, before the commands under test run.
    // qFatal ends the whole run if opening fails.
    OpenCapture(std::uint32_t rows, bool bulkOnly) {
        fs::create_directory(Folder() / "tmp");
        document::CaptureInfo info;
        if (bulkOnly) {
            info.identity.interfaceClass = 0x08;
            info.identity.interfaceProtocol = 0x50;
        }
        test_support::StreamBuilder s;
        const auto urb = test_support::PlainUrb(24);
        for (std::uint32_t i = 1; i <= rows; ++i) s.Request(i, urb);
        m_path = Folder() / "capture.ZBu";
        const auto bytes = test_support::CaptureFileBytes(info, s.Bytes());
        std::ofstream(m_path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        m_doc = std::make_unique<document::CTenrecDoc>(m_sink, Folder() / "tmp");
        if (!m_doc->OpenDocument(m_path)) qFatal("cannot open %s", m_path.c_str());
        m_doc->StopWorkerThreads();
    }
    [[nodiscard]] fs::path Folder() const { return fs::path(m_dir.path().toStdString()); }
    [[nodiscard]] document::CTenrecDoc& Doc() const { return *m_doc; }
    [[nodiscard]] const fs::path& UserFile() const { return m_path; }

private:
    // Members are destroyed in reverse order, so the document goes before the sink it was given,
    // and the temporary folder is removed last.
    QTemporaryDir m_dir;
    fs::path m_path;
    test_support::QuietSink m_sink;
    std::unique_ptr<document::CTenrecDoc> m_doc;
};

class FileTransferCommandsTest : public QObject {
    Q_OBJECT

private:
    std::vector<UserMessage> m_messages;
    std::optional<fs::path> m_answer;  // what the file dialog answers
    // The option dialog's answer; an empty value stands for a cancelled dialog.
    std::optional<bool> m_cdbAnswer;
    int m_cdbAsked = 0;
    // The starting check state that the command passed to the option dialog.
    bool m_cdbStart = false;
    // Parent handed to every command; the progress dialog is looked up among its children.
    QWidget m_window;

    // Sets the file the dialog will answer and clears earlier messages, so each command's messages
    // are counted alone.
    void Answer(std::optional<fs::path> file) {
        m_answer = std::move(file);
        m_messages.clear();
    }

    static void Grab(QWidget& widget, const char* name) {
        // Pictures for a person to look at, when asked for.
        const QString dir = qEnvironmentVariable("TENREC_GRAB_DIR");
        // Nothing is written unless TENREC_GRAB_DIR is set.
        if (!dir.isEmpty()) widget.grab().save(dir + QStringLiteral("/") + QString::fromUtf8(name));
    }

private slots:
    void init() {
        m_messages.clear();
        m_answer.reset();
        m_cdbAnswer = true;
        m_cdbAsked = 0;
        // The three lambdas stand in, in order, for the file dialog, the CDB option dialog and the
        // message box.
        SetTransferUi({[this](QWidget*, TransferFile) { return m_answer; },
                       [this](QWidget*, bool start) {
                           ++m_cdbAsked;
                           m_cdbStart = start;
                           return m_cdbAnswer;
                       },
                       [this](QWidget*, const UserMessage& m) { m_messages.push_back(m); }});
        TaskProgress::SetReportObserverForTesting({});
    }

    void cleanup() {
        SetTransferUi({});
        TaskProgress::SetReportObserverForTesting({});
    }

    // For both starting states this checks the texts, the group title, the button texts, and that
    // the check box starts in the given state.
    void cdbDialogShowsItsTextsAndTheOption() {
        for (const bool start : {true, false}) {
            DlgCdbCsvSetting dialog(start);
            QCOMPARE(dialog.windowTitle(), QStringLiteral("CDB を書き出し"));
            QStringList texts;
            for (const QLabel* label : dialog.findChildren<QLabel*>()) texts << label->text();
            QVERIFY(texts.contains(QStringLiteral(
                "MassStorage BulkOnly プロトコルに含まれる CDB コマンドを\n CSVファイルに書き出します。")));
            QVERIFY(texts.contains(
                QStringLiteral("このチェックを有効にした場合の表示データ・CSV書き出しデータは、必ずしも正しい"
                               "とは限りません。"
                               "また、検索に時間がかかるため、動作が重くなる場合があります。")));
            QVERIFY(texts.contains(QStringLiteral(
                "CBW CDB が RequestSenseの場合、センスデータと思われるデータを検索し、Information "
                "に表示する／CDB を CSVファイルに書き出し時にセンスキー情報を含める")));
            const auto* group = dialog.findChild<QGroupBox*>();
            QVERIFY(group != nullptr);
            QCOMPARE(group->title(), QStringLiteral("MassStorage Class BulkOnly Protocol"));
            QCOMPARE(dialog.findChild<QPushButton*>(QStringLiteral("ok"))->text(),
                     QStringLiteral("書き出し"));
            QCOMPARE(dialog.findChild<QPushButton*>(QStringLiteral("cancel"))->text(),
                     QStringLiteral("キャンセル"));
            QCOMPARE(dialog.SenseCheckBox().isChecked(), start);

            // The box's state is read on OK only; a click on the wrapped text toggles it.
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            if (start) Grab(dialog, "cdb_dialog.png");
            QLabel* senseLabel = nullptr;
            for (QLabel* label : dialog.findChildren<QLabel*>()) {
                if (label->buddy() == &dialog.SenseCheckBox()) senseLabel = label;
            }
            QVERIFY(senseLabel != nullptr);
            QTest::mouseClick(senseLabel, Qt::LeftButton);
            QCOMPARE(dialog.SenseCheckBox().isChecked(), !start);
            // Clicking the buddy label toggles the box, yet SenseOption still reports the starting
            // value until OK is pressed.
            QCOMPARE(dialog.SenseOption(), start);
            QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("ok")), Qt::LeftButton);
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            QCOMPARE(dialog.SenseOption(), !start);
        }
        // reject leaves SenseOption at its starting true, though the box was unchecked.
        DlgCdbCsvSetting cancelled(true);
        cancelled.SenseCheckBox().setChecked(false);
        cancelled.reject();
        QCOMPARE(cancelled.SenseOption(), true);
    }

    void cdbCommandStartsFromTheSettingAndLeavesItAlone() {
        OpenCapture capture(10, true);
        // With SenseDataSearch at 0 the command opens the option dialog unchecked. After OK it
        // leaves the setting at 0. The output then holds exactly kCdbLogHeader, with no lines
        // after it.
        capture.Doc().MutableInfo().settings.Monitor.SenseDataSearch = 0;
        const fs::path out = capture.Folder() / "cdb.csv";
        m_answer = out;
        m_cdbAnswer = true;
        ExportCdbCsvCommand(&m_window, capture.Doc(), packet_list::TimeMode::Elapsed);
        QCOMPARE(m_cdbAsked, 1);
        QCOMPARE(m_cdbStart, false);
        QCOMPARE(capture.Doc().Info().settings.Monitor.SenseDataSearch, std::uint8_t{0});
        QVERIFY(m_messages.empty());
        const auto bytes = ReadAll(out);
        QCOMPARE(std::string(bytes.begin(), bytes.end()), std::string(exporting::kCdbLogHeader));

        // Cancelled option dialog: no file asked for, nothing written.
        m_cdbAnswer.reset();
        m_answer = capture.Folder() / "never.csv";
        ExportCdbCsvCommand(&m_window, capture.Doc(), packet_list::TimeMode::Elapsed);
        QVERIFY(!fs::exists(capture.Folder() / "never.csv"));

        // Not a Bulk-Only device: nothing at all.
        OpenCapture other(10, false);
        m_cdbAsked = 0;
        ExportCdbCsvCommand(&m_window, other.Doc(), packet_list::TimeMode::Elapsed);
        QCOMPARE(m_cdbAsked, 0);
    }

    void wholeExportsEndAlikeWithoutAMessage() {
        // The CSV exports report nothing but failures; the pcap export is no different: a file
        // written whole ends with the progress dialog gone and no box to close.
        OpenCapture capture(10, true);
        document::CTenrecDoc& doc = capture.Doc();
        // Each command writes to a file named after it in the capture folder.
        const std::vector<std::pair<const char*, std::function<void()>>> commands{
            {"packets.csv", [&] { ExportPacketCsvCommand(&m_window, doc, packet_list::TimeMode::Elapsed); }},
            {"cdb.csv", [&] { ExportCdbCsvCommand(&m_window, doc, packet_list::TimeMode::Elapsed); }},
            {"capture.pcap", [&] { ExportPcapCommand(&m_window, doc); }},
        };
        for (const auto& [name, command] : commands) {
            const fs::path out = capture.Folder() / name;
            Answer(out);
            command();
            QVERIFY2(m_messages.empty(), name);
            QVERIFY2(!ReadAll(out).empty(), name);
            // The progress dialog must be gone from m_window's children once the command returns.
            QVERIFY2(m_window.findChild<QProgressDialog*>() == nullptr, name);
        }
    }

    void exportsRefuseTheOpenCapturesOwnFiles() {
        OpenCapture capture(10, true);
        document::CTenrecDoc& doc = capture.Doc();
        const fs::path workingCopy = doc.DataFilePath();
        QVERIFY(!workingCopy.empty() && workingCopy != capture.UserFile());
        // Each export is aimed at each of the capture's own files: the user's file, the working
        // copy the document reads, and both index files. Every attempt must give exactly one
        // refusal naming the target and leave its bytes unchanged.
        const std::vector<fs::path> targets{capture.UserFile(), workingCopy,
                                            doc.Index().Files().OffsetFilePath(),
                                            doc.Index().Files().NumberFilePath()};
        const std::vector<std::function<void()>> commands{
            [&] { ExportPacketCsvCommand(&m_window, doc, packet_list::TimeMode::Elapsed); },
            [&] { ExportCdbCsvCommand(&m_window, doc, packet_list::TimeMode::Elapsed); },
            [&] { ExportPcapCommand(&m_window, doc); },
        };
        for (const fs::path& target : targets) {
            QVERIFY2(fs::exists(target), target.c_str());
            const auto before = ReadAll(target);
            for (const auto& command : commands) {
                Answer(target);
                command();
                QCOMPARE(m_messages.size(), std::size_t{1});
                QVERIFY2(m_messages[0].text.starts_with("開いているキャプチャのファイルには書き出せません."),
                         m_messages[0].text.c_str());
                QVERIFY2(m_messages[0].text.find(target.string()) != std::string::npos,
                         m_messages[0].text.c_str());
                QVERIFY(ReadAll(target) == before);
            }
        }
        // The document still reads its capture.
        QCOMPARE(doc.RowCount(), 10u);
        QVERIFY(doc.GetPacket(9, document::ViewSlot::List).Found());
    }

    void failuresToCreateOrWriteAreShown() {
        OpenCapture capture(10, false);
        // A folder where the file should be: not "not found", yet never silent.
        Answer(capture.Folder());
        ExportPacketCsvCommand(&m_window, capture.Doc(), packet_list::TimeMode::Elapsed);
        QCOMPARE(m_messages.size(), std::size_t{1});
        QVERIFY2(m_messages[0].text.starts_with("ファイルを作成できません.\r\n <" +
                                                capture.Folder().string() + ">"),
                 m_messages[0].text.c_str());

        // A path under a folder that does not exist gives the not-found message, ending in CRLF.
        const fs::path missing = capture.Folder() / "none" / "out.pcap";
        Answer(missing);
        ExportPcapCommand(&m_window, capture.Doc());
        QCOMPARE(m_messages.size(), std::size_t{1});
        QCOMPARE(m_messages[0].text, "ファイルがみつかりません.\r\n <" + missing.string() + ">\r\n");

        // /dev/full opens but refuses every write, so the CSV export fails while writing and
        // reports the lines written. The check is skipped where the device does not exist.
        if (fs::exists("/dev/full")) {
            Answer(fs::path("/dev/full"));
            ExportPacketCsvCommand(&m_window, capture.Doc(), packet_list::TimeMode::Elapsed);
            QCOMPARE(m_messages.size(), std::size_t{1});
            QCOMPARE(m_messages[0].title, std::string("ErrorInfomation"));
            QVERIFY2(m_messages[0].text.find("行が書き出されています.") != std::string::npos,
                     m_messages[0].text.c_str());
        }
    }

    void cancelDuringALongExportKeepsWhatWasWritten() {
        OpenCapture capture(kLongRows, false);
        const fs::path out = capture.Folder() / "long.csv";
        Answer(out);

        // At the report of row kCancelAt the worker waits until the window has pressed Cancel,
        // so the export is known to be half done when it sees the cancel.
        std::atomic<bool> dialogStayedUp{false};
        // The observer runs on the worker thread at each report. At kCancelAt it queues the click
        // to the GUI thread, then polls every millisecond, for at most kGuard, until the cancel
        // flag is set.
        TaskProgress::SetReportObserverForTesting([&](TaskProgress& progress, std::uint64_t done) {
            if (done != kCancelAt) return;
            QMetaObject::invokeMethod(
                &m_window,
                [&] {
                    auto* dialog = m_window.findChild<QProgressDialog*>();
                    QVERIFY(dialog != nullptr);
                    QVERIFY(dialog->isVisible());
                    Grab(*dialog, "progress_dialog.png");
                    auto* button = dialog->findChild<QPushButton*>();
                    QVERIFY(button != nullptr);
                    QTest::mouseClick(button, Qt::LeftButton);
                    // Cancel tells the work; the dialog keeps the window blocked until it ends.
                    dialogStayedUp = dialog->isVisible();
                    Grab(*dialog, "progress_dialog_cancelling.png");
                },
                Qt::QueuedConnection);
            const auto until = std::chrono::steady_clock::now() + kGuard;
            while (!progress.Cancelled() && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        ExportPacketCsvCommand(&m_window, capture.Doc(), packet_list::TimeMode::Elapsed);

        // The dialog was still visible just after Cancel and is gone once the command returns. The
        // one message reports 65536 lines. The file holds exactly kCancelAt lines, so nothing past
        // the cancel point was written.
        QVERIFY(dialogStayedUp.load());
        QVERIFY(m_window.findChild<QProgressDialog*>() == nullptr);
        QCOMPARE(m_messages.size(), std::size_t{1});
        QCOMPARE(m_messages[0].text,
                 "書き出しを中止しました.\r\n <" + out.string() + ">\r\n には 65536 行が書き出されています.");
        QCOMPARE(LineCount(out), std::size_t{kCancelAt});
    }

    void standardFileDialogsAskForTheRightFiles() {
        // With SetTransferUi({}) the real QFileDialog runs. A zero-delay timer checks it once its
        // modal loop has started, then rejects it, so AskTransferFile returns empty. seen proves
        // the check ran. Save dialogs add a default suffix and the import dialog has none. Every
        // case keeps overwrite confirmation on.
        SetTransferUi({});
        struct Case {
            TransferFile file;
            QFileDialog::AcceptMode mode;
            QString suffix;
            QStringList filters;
        };
        const Case cases[] = {
            {TransferFile::CsvToWrite,
             QFileDialog::AcceptSave,
             QStringLiteral("csv"),
             {QStringLiteral("CSV File (*.csv)")}},
            {TransferFile::PcapToWrite,
             QFileDialog::AcceptSave,
             QStringLiteral("pcap"),
             {QStringLiteral("pcap File (*.pcap)")}},
            {TransferFile::CaptureToImport,
             QFileDialog::AcceptOpen,
             QString(),
             {QStringLiteral("pcap File (*.pcap *.pcapng *.pcap.gz *.pcapng.gz)"),
              QStringLiteral("All Files (*)")}},
        };
        for (const Case& c : cases) {
            bool seen = false;
            QTimer::singleShot(0, &m_window, [&] {
                auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                QVERIFY(dialog != nullptr);
                seen = true;
                QCOMPARE(dialog->acceptMode(), c.mode);
                QCOMPARE(dialog->defaultSuffix(), c.suffix);
                QCOMPARE(dialog->nameFilters(), c.filters);
                QVERIFY(!dialog->testOption(QFileDialog::DontConfirmOverwrite));
                dialog->reject();
            });
            QVERIFY(!AskTransferFile(&m_window, c.file).has_value());
            QVERIFY(seen);
        }
    }

    void standardMessageBoxShowsTheMessage() {
        SetTransferUi({});
        // With the real message box, the text is shown with CRLF turned into LF, under the title
        // Tenrec and a warning icon.
        const UserMessage message = exporting::RefusedTargetMessage(
            "cannot write /tmp/a.ZBu: it is the same file as the capture opened (/tmp/a.ZBu); nothing was "
            "written, choose another output file");
        bool seen = false;
        QTimer::singleShot(0, &m_window, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box != nullptr);
            seen = true;
            QCOMPARE(box->windowTitle(), QStringLiteral("Tenrec"));
            QCOMPARE(
                box->text(),
                QString::fromStdString(message.text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
            QCOMPARE(box->icon(), QMessageBox::Warning);
            Grab(*box, "refused_target.png");
            box->accept();
        });
        ShowTransferMessage(&m_window, message);
        QVERIFY(seen);
    }

    void importReadsGzipCompressedCapturesIntoTheTemporaryFolder() {
        QTemporaryDir dir;
        const fs::path folder(dir.path().toStdString());
        fs::create_directory(folder / "tmp");
        // A small usbmon capture, compressed.
        pcap_import::test::PcapFile pcap(189);
        // 50 submit ('S') and complete ('C') pairs give 100 usbmon packets. They are written as
        // pcap and then gzip-compressed with zlib. The import writes usb.ZBu into the tmp folder,
        // and a fresh document opens it to 100 rows.
        for (std::uint64_t id = 1; id <= 50; ++id) {
            pcap_import::test::UsbmonPacket p;
            p.id = id;
            p.type = 'S';
            p.status = -115;
            p.length = 8;
            pcap.Packet(p.Build(false), 1000 * id);
            p.type = 'C';
            p.status = 0;
            p.data = {1, 2, 3, 4, 5, 6, 7, 8};
            pcap.Packet(p.Build(false), 1000 * id + 10);
        }
        pcap.Write(folder / "plain.pcap");
        const auto plain = ReadAll(folder / "plain.pcap");
        gzFile gz = gzopen((folder / "usb.pcap.gz").c_str(), "wb");
        QVERIFY(gz != nullptr);
        QCOMPARE(gzwrite(gz, plain.data(), static_cast<unsigned>(plain.size())),
                 static_cast<int>(plain.size()));
        QCOMPARE(gzclose(gz), Z_OK);

        Answer(folder / "usb.pcap.gz");
        const auto imported = ImportPcapCommand(&m_window, folder / "tmp");
        QVERIFY(imported.has_value());
        QCOMPARE(imported->parent_path(), folder / "tmp");
        QCOMPARE(imported->filename().string(), std::string("usb.ZBu"));
        QVERIFY(m_messages.empty());
        test_support::QuietSink sink;
        document::CTenrecDoc doc(sink, folder / "tmp");
        QVERIFY(doc.OpenDocument(*imported));
        doc.StopWorkerThreads();
        QCOMPARE(doc.RowCount(), 100u);

        // Compressed data cut before the first packet: a message, and nothing left behind.
        const auto packed = ReadAll(folder / "usb.pcap.gz");
        // Only the first 12 bytes of the compressed file are kept. The import must name the cut in
        // its message and leave no cut.ZBu behind.
        std::ofstream(folder / "cut.pcap.gz", std::ios::binary)
            .write(reinterpret_cast<const char*>(packed.data()), 12);
        Answer(folder / "cut.pcap.gz");
        QVERIFY(!ImportPcapCommand(&m_window, folder / "tmp").has_value());
        QCOMPARE(m_messages.size(), std::size_t{1});
        QVERIFY2(m_messages[0].text.find("gzip-compressed file is cut short") != std::string::npos,
                 m_messages[0].text.c_str());
        QVERIFY(!fs::exists(folder / "tmp" / "cut.ZBu"));

        // Cancelled from the progress dialog at its first report: no message, no file.
        TaskProgress::SetReportObserverForTesting([&](TaskProgress& progress, std::uint64_t) {
            if (progress.Cancelled()) return;
            QMetaObject::invokeMethod(
                &m_window,
                [&] {
                    auto* dialog = m_window.findChild<QProgressDialog*>();
                    QVERIFY(dialog != nullptr);
                    QTest::mouseClick(dialog->findChild<QPushButton*>(), Qt::LeftButton);
                },
                Qt::QueuedConnection);
            const auto until = std::chrono::steady_clock::now() + kGuard;
            while (!progress.Cancelled() && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        Answer(folder / "usb.pcap.gz");
        QVERIFY(!ImportPcapCommand(&m_window, folder / "tmp").has_value());
        QVERIFY(m_messages.empty());
        QVERIFY(!fs::exists(folder / "tmp" / "usb-2.ZBu"));
        TaskProgress::SetReportObserverForTesting({});

        // Cancelled in the file dialog: nothing.
        Answer(std::nullopt);
        QVERIFY(!ImportPcapCommand(&m_window, folder / "tmp").has_value());
        QVERIFY(m_messages.empty());
    }
};

}  // namespace
}  // namespace tenrec::ui

// QTEST_MAIN creates the QApplication the dialogs need and runs every slot of the fixture.
QTEST_MAIN(tenrec::ui::FileTransferCommandsTest)
#include "file_transfer_commands_test.moc"
