// The navigation widgets under the offscreen platform: the hex byte field's keys and the text
// paths it refuses, a search dialog that keeps itself open on a bad number, the endpoint
// dialog without endpoints, the filter dialog's rules and checks, and the main window running
// a search and a jump from its commands.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "app/navigation/search_dialog_models.h"
#include "app/navigation/search_engine.h"
#include "app/ui/frame/main_frame.h"
#include "app/ui/frame/status_panes.h"
#include "app/ui/navigation/filter_dialog.h"
#include "app/ui/navigation/hex_byte_edit.h"
#include "app/ui/navigation/jump_packet_dialog.h"
#include "app/ui/navigation/navigation_commands.h"
#include "app/ui/navigation/search_dialogs.h"
#include "app/ui/navigation/search_runner.h"
#include "app/ui/packet_list/packet_list_view.h"
#include "protocol/capture_record.h"
#include "tests/support/record_file_builder.h"

using tenrec::frame::CommandId;
using tenrec::navigation::Direction;
using tenrec::navigation::SearchKind;
using tenrec::navigation::SearchState;
using namespace tenrec::ui;

namespace {

constexpr int kWaitMs = 20000;  // a failure guard only

// Collects the texts that search dialogs send to the messenger. It is set once for the whole run
// and cleared before each slot.
QStringList g_messages;

}  // namespace

class NavigationWidgetsTest : public QObject {
    Q_OBJECT

private slots:
    // Replaces the messenger for every search dialog, so that a refused input records its text
    // instead of blocking on a box.
    void initTestCase() {
        SearchDialogFrame::SetMessenger([](QWidget*, const QString& text) { g_messages << text; });
    }
    void init() { g_messages.clear(); }

    void hexFieldTakesDigitsAndArrowsOnly();
    void hexFieldRefusesPasteDropAndInputMethods();
    void setupDialogMovesBetweenValueAndMask();
    void sequenceDialogStaysOpenOnABadNumber();
    void dataDialogWritesTheStateWithTheButtonsDirection();
    void endpointDialogWithoutEndpointsOnlyCancels();
    void filterDialogRulesAndRangeCheck();
    void jumpDialogReadsAutomaticBase();
    void windowSearchesAndJumps();
    void longSearchRunsOnAWorkerAndCancels();
};

// With 16 bytes, the text is 16 × 3 = 48 characters, " XX" with separators. Typing "a5" moves the
// caret from 0 to 4 and Left moves it back to 2. Backspace, Delete and non-hex keys leave the
// bytes and the length unchanged.
void NavigationWidgetsTest::hexFieldTakesDigitsAndArrowsOnly() {
    HexByteEdit field(16);
    field.show();
    field.setFocus();
    QTest::keyClicks(&field, "a5");
    QCOMPARE(field.Text().left(6), QStringLiteral(" A5:00"));
    QCOMPARE(field.Model().Caret(), 4u);
    QTest::keyClick(&field, Qt::Key_Left);
    QCOMPARE(field.Model().Caret(), 2u);
    QTest::keyClick(&field, Qt::Key_Backspace);
    QTest::keyClick(&field, Qt::Key_Delete);
    QTest::keyClicks(&field, "xz -");
    QCOMPARE(field.Text().left(6), QStringLiteral(" A5:00"));
    QCOMPARE(field.Text().size(), 48);
}

// Ctrl+V, Shift+Insert, a middle click and a committed input-method string all try to bring text
// in. The eight bytes must stay zero, and drops and input methods stay switched off.
void NavigationWidgetsTest::hexFieldRefusesPasteDropAndInputMethods() {
    HexByteEdit field(8);
    field.show();
    field.setFocus();
    QApplication::clipboard()->setText(QStringLiteral("FF FF FF"));
    QTest::keyClick(&field, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(&field, Qt::Key_Insert, Qt::ShiftModifier);
    QTest::mouseClick(&field, Qt::MiddleButton);
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("12"));
    QApplication::sendEvent(&field, &commit);
    QCOMPARE(field.Text(), QStringLiteral(" 00:00:00:00:00:00:00:00"));
    QVERIFY(!field.acceptDrops());
    QVERIFY(!field.testAttribute(Qt::WA_InputMethodEnabled));
    QCOMPARE(field.inputMethodQuery(Qt::ImEnabled).toBool(), false);
}

// Caret 7 lies in byte 7 / 3 = 2, and Down keeps it there in the mask. So typing "00" clears mask
// byte 2 and leaves byte 3 at FF. Next accepts the dialog and records a setup-packet search.
void NavigationWidgetsTest::setupDialogMovesBetweenValueAndMask() {
    SearchState state;
    DlgSearchSetup dialog(state);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.Value().setFocus();
    dialog.Value().SetCaret(7);
    QTest::keyClick(&dialog.Value(), Qt::Key_Down);
    QVERIFY(dialog.Mask().hasFocus());
    QCOMPARE(dialog.Mask().Model().Caret(), 7u);
    QTest::keyClicks(&dialog.Mask(), "00");
    QTest::keyClick(&dialog.Mask(), Qt::Key_Up);
    QVERIFY(dialog.Value().hasFocus());
    QTest::mouseClick(&dialog.NextButton(), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(state.setupMask[2], std::uint8_t{0x00});
    QCOMPARE(state.setupMask[3], std::uint8_t{0xFF});
    QCOMPARE(state.lastKind, SearchKind::SetupPacket);
}

// The defaults are checked first. "-1" is refused with the parameter message: the dialog stays
// open and lastKind stays None. "0x20" through Prev is read as hex, giving 32 with direction
// Previous.
void NavigationWidgetsTest::sequenceDialogStaysOpenOnABadNumber() {
    SearchState state;
    DlgSearchSeqNo dialog(state);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("シーケンス番号サーチ"));
    QCOMPARE(dialog.Number().text(), QStringLiteral("1"));
    QVERIFY(dialog.NextButton().isDefault());
    QCOMPARE(dialog.NextButton().text(), QStringLiteral("後方向(Next)\nサーチ"));
    dialog.show();
    dialog.Number().setText(QStringLiteral("-1"));
    QTest::mouseClick(&dialog.NextButton(), Qt::LeftButton);
    QCOMPARE(g_messages, QStringList{QStringLiteral("指定したデータ・パラメータは正しくありません")});
    QVERIFY(dialog.isVisible());
    QCOMPARE(state.lastKind, SearchKind::None);
    dialog.Number().setText(QStringLiteral("0x20"));
    QTest::mouseClick(&dialog.PrevButton(), Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(state.sequenceNo, 32u);
    QCOMPARE(state.direction, Direction::Previous);
}

// The length list's index 0 shows 3 black columns and index 1 shows 6, one byte and two bytes of
// three columns each. The four typed digits fill both bytes with AA.
void NavigationWidgetsTest::dataDialogWritesTheStateWithTheButtonsDirection() {
    SearchState state;
    DlgSearchData dialog(state);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(dialog.Pattern().hasFocus());
    QCOMPARE(dialog.LengthList().currentIndex(), 0);
    QCOMPARE(dialog.Pattern().Model().BlackColumns(), 3u);
    dialog.LengthList().setCurrentIndex(1);
    QCOMPARE(dialog.Pattern().Model().BlackColumns(), 6u);
    QTest::keyClicks(&dialog.Pattern(), "aaaa");
    QTest::mouseClick(&dialog.PrevButton(), Qt::LeftButton);
    QCOMPARE(state.dataLength, std::uint8_t{2});
    QCOMPARE(state.dataPattern[1], std::uint8_t{0xAA});
    QCOMPARE(state.lastKind, SearchKind::Data);
    QCOMPARE(state.direction, Direction::Previous);
}

// An empty table leaves only Cancel. With two endpoints entered, the list selects the state's
// endpoint 0x02.
void NavigationWidgetsTest::endpointDialogWithoutEndpointsOnlyCancels() {
    SearchState state;
    const tenrec::document::EndpointTable empty;
    DlgSearchEndpoint dialog(state, empty);
    QVERIFY(!dialog.NextButton().isEnabled());
    QVERIFY(!dialog.PrevButton().isEnabled());
    QVERIFY(dialog.CancelButton().isEnabled());
    tenrec::document::EndpointTable table;
    static_cast<void>(table.Enter(0x81, 2));
    static_cast<void>(table.Enter(0x02, 2));
    state.endpoint = 0x02;
    DlgSearchEndpoint filled(state, table);
    QCOMPARE(filled.Endpoints().currentText(), QStringLiteral(" 02H  Bulk OUT"));
}

void NavigationWidgetsTest::filterDialogRulesAndRangeCheck() {
    tenrec::document::FilterSettings settings = tenrec::document::DefaultSettingsRecord().Filter;
    tenrec::document::EndpointTable table;
    static_cast<void>(table.Enter(0x81, 2));
    // 300 packets make the range end default to the last index, 299.
    DlgFilter dialog(settings, 300, table);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("フィルタ設定"));
    QCOMPARE(dialog.RangeEnd().text(), QStringLiteral("299"));
    QCOMPARE(dialog.EndpointList().count(), 2);
    QCOMPARE(dialog.FunctionList().count(), 45);
    dialog.show();
    // The lists are as wide as their longest entry: no URB function name is cut.
    for (const QListWidget* list : {&dialog.EndpointList(), &dialog.FunctionList()})
        QVERIFY(list->viewport()->width() >= list->sizeHintForColumn(0));
    if (const char* dir = std::getenv("TENREC_SHOTS_DIR")) {
        QTest::qWait(50);
        QVERIFY(dialog.grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/filter_dialog.png")));
    }
    // The range fields need both the filter and the range box. Ticking CBW/CSW unticks the
    // endpoint box and enables the LUN box.
    dialog.Enabled().setChecked(true);
    QVERIFY(dialog.EndpointBox().isEnabled());
    QVERIFY(!dialog.RangeStart().isEnabled());
    dialog.RangeBox().setChecked(true);
    QVERIFY(dialog.RangeStart().isEnabled());
    dialog.EndpointBox().setChecked(true);
    QVERIFY(dialog.EndpointList().isEnabled());
    QTest::mouseClick(&dialog.CbwCswBox(), Qt::LeftButton);
    QVERIFY(dialog.CbwCswBox().isChecked());
    QVERIFY(!dialog.EndpointBox().isChecked());
    QVERIFY(dialog.LunBox().isEnabled());
    // Start 50 after end 10 is refused with a message and the dialog stays open. End 60 is
    // accepted.
    dialog.RangeStart().setText(QStringLiteral("50"));
    dialog.RangeEnd().setText(QStringLiteral("10"));
    dialog.accept();
    QCOMPARE(g_messages, QStringList{QStringLiteral(" invalid packet(index) no!")});
    QVERIFY(dialog.isVisible());
    dialog.RangeEnd().setText(QStringLiteral("60"));
    dialog.accept();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.Accepted().FilterRangeFirst, 50u);
    QCOMPARE(dialog.Accepted().FilterCbwCswOn, std::uint8_t{1});
    QCOMPARE(dialog.Accepted().FilterCbwCswState, std::uint8_t{0});
}

// The field starts at "0", and "0x10" is read as hexadecimal 16.
void NavigationWidgetsTest::jumpDialogReadsAutomaticBase() {
    DlgJumpPacket dialog(10, 400);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("パケット番号 ジャンプ"));
    QCOMPARE(dialog.TargetField().text(), QStringLiteral("0"));
    dialog.TargetField().setText(QStringLiteral("0x10"));
    QCOMPARE(dialog.Target(), 16u);
}

void NavigationWidgetsTest::windowSearchesAndJumps() {
    // mkdtemp creates a unique folder. The folder outlives the window's block and is removed at
    // the end.
    std::string pattern = (std::filesystem::temp_directory_path() / "tenrec-nav-XXXXXX").string();
    QVERIFY(mkdtemp(pattern.data()) != nullptr);
    const std::filesystem::path folder = pattern;
    {
        // Forty pairs; the completion of pair 30 failed with a stall.
        tenrec::test_support::StreamBuilder stream;
        const auto urb = tenrec::test_support::PlainUrb(128);
        auto failed = tenrec::test_support::PlainUrb(128);
        failed[4] = 0x04;
        failed[7] = 0xC0;
        // Pair seq takes rows 2(seq − 1) and 2(seq − 1) + 1, so the failed completion of pair 30
        // is row 59 and the 40 pairs give 80 rows.
        for (std::uint32_t seq = 1; seq <= 40; ++seq) {
            stream.Request(seq, urb);
            stream.Completion(seq, seq == 30 ? failed : urb, tenrec::test_support::CountingBytes(8));
        }
        // Taken with the data pattern trigger on: 03 04 becomes the data search's default.
        tenrec::document::CaptureInfo info;
        info.settings.Monitor.Trigger.TrgPatternOn = 1;
        info.settings.Monitor.Trigger.TrgPatternLength = 2;
        info.settings.Monitor.Trigger.TrgPattern[0] = 0x03;
        info.settings.Monitor.Trigger.TrgPattern[1] = 0x04;
        const auto bytes = tenrec::test_support::CaptureFileBytes(info, stream.Bytes());
        std::ofstream(folder / "nav.ZBu", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    tenrec::frame::StartupConfig config;
    config.tempFolder = folder;
    config.tempCaptureFile = folder / "test.ZBu";
    tenrec::frame::RecentFiles recent;
    std::vector<tenrec::document::UserMessage> boxes;
    {
        MainFrame frame(config, recent);
        frame.SetMessagePresenter([&](const tenrec::document::UserMessage& message) {
            boxes.push_back(message);
            return true;
        });
        frame.show();
        // Every walk shows its progress dialog, as a long one would.
        frame.Navigation().Runner().SetShowDelay(std::chrono::milliseconds(0));
        QVERIFY(frame.OpenCaptureFile(folder / "nav.ZBu"));
        // The wait ends when the analysis is over and a row is selected. The posted events are
        // then flushed so that the checks see the settled state.
        QTRY_VERIFY_WITH_TIMEOUT(!frame.CurrentState().analysing && frame.ListView().SelectedRow(), kWaitMs);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(frame.ListView().SelectedRow(), std::optional<std::uint32_t>(0));
        // The data search's default is taken from the capture's trigger pattern: length 2, second
        // byte 04.
        QCOMPARE(frame.Navigation().State().dataLength, 2);
        QCOMPARE(frame.Navigation().State().dataPattern[1], 0x04);

        // The URB status search with its start-up criteria: the next failing completion.
        frame.Navigation().SetDialogRunner([](QDialog& dialog) {
            // Stands in for the dialog's exec: it presses Next and returns the result, so the
            // search runs inside ExecuteCommand and its outcome can be checked right after.
            auto& search = dynamic_cast<SearchDialogFrame&>(dialog);
            search.NextButton().click();
            return dialog.result();
        });
        frame.ExecuteCommand(CommandId::SearchUrbStatus);
        QCOMPARE(frame.ListView().SelectedRow(), std::optional<std::uint32_t>(59));
        // The first label in the status bar is taken as the message pane.
        auto* message = frame.statusBar()->findChildren<QLabel*>().value(0);
        QVERIFY(message != nullptr);
        QCOMPARE(message->text(), QStringLiteral("パケットを見つけました"));
        // F3 finds nothing further: the selection stays, a box and the pane say so.
        frame.ExecuteCommand(CommandId::SearchRepeatNext);
        QCOMPARE(frame.ListView().SelectedRow(), std::optional<std::uint32_t>(59));
        QCOMPARE(boxes.size(), std::size_t{1});
        QCOMPARE(QString::fromStdString(boxes[0].text),
                 QStringLiteral("パケットを見つけることができませんでした"));
        QCOMPARE(message->text(), QStringLiteral("パケットを見つけることができませんでした"));

        // Jump to packet number 7.
        frame.Navigation().SetDialogRunner([](QDialog& dialog) {
            // Only sets the field and reports Accepted. The frame reads the target from the field
            // itself and then gives the list the focus.
            auto& jump = dynamic_cast<DlgJumpPacket&>(dialog);
            jump.TargetField().setText(QStringLiteral("7"));
            return int(QDialog::Accepted);
        });
        frame.ExecuteCommand(CommandId::JumpPacketNumber);
        QCOMPARE(frame.ListView().SelectedRow(), std::optional<std::uint32_t>(7));
        QVERIFY(frame.ListView().hasFocus());
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

namespace {

/// A million unmarked rows; reading row `gate` waits until the test opens the gate, so the
/// walk cannot end before the user's cancel is in.
class GatedRows final : public tenrec::navigation::PacketRows {
public:
    // The same one completion record is returned for every row, so a search for marked rows never
    // finds one.
    GatedRows(std::shared_future<void> gate, std::uint32_t gateRow)
        : m_record(tenrec::test_support::CompletionRecord(1, tenrec::test_support::PlainUrb(128))),
          m_gate(std::move(gate)),
          m_gateRow(gateRow) {}
    [[nodiscard]] std::uint32_t RowCount() const override { return 1'000'000; }
    [[nodiscard]] std::span<const std::uint8_t> Record(std::uint32_t row) override {
        // The result of the wait is discarded: a gate that is never opened holds the walk for at
        // most kWaitMs.
        if (row == m_gateRow) static_cast<void>(m_gate.wait_for(std::chrono::milliseconds(kWaitMs)));
        return m_record;
    }
    [[nodiscard]] std::optional<std::uint32_t> PacketNumber(std::uint32_t row) override { return row; }
    std::thread::id reader;

private:
    std::vector<std::uint8_t> m_record;
    std::shared_future<void> m_gate;
    std::uint32_t m_gateRow;
};

}  // namespace

// A show delay of 0 makes the progress dialog appear at once. The handler presses Cancel, records
// the label and only then opens the gate, so the walk, held at row 70000, sees the cancel. The
// outcome is Cancelled at the start row 5, with no message and no box, and it came from a thread
// other than the test's.
void NavigationWidgetsTest::longSearchRunsOnAWorkerAndCancels() {
    QWidget window;
    window.show();
    SearchRunner runner(window);
    runner.SetShowDelay(std::chrono::milliseconds(0));
    std::promise<void> open;
    GatedRows rows(open.get_future().share(), 70'000);
    QString label;
    const auto cancelling = connect(&runner, &SearchRunner::progressShown, this, [&] {
        QProgressDialog* dialog = runner.ProgressDialog();
        QVERIFY(dialog != nullptr);
        QVERIFY(dialog->isModal());
        auto* cancel = dialog->findChild<QPushButton*>();
        QVERIFY(cancel != nullptr);
        cancel->click();
        QVERIFY(dialog->isVisible());  // it stays until the walk has ended
        label = dialog->labelText();
        open.set_value();
    });
    std::thread::id worker;
    SearchState state;
    const auto outcome = runner.Run(
        [&](const tenrec::navigation::SearchProgress& progress) {
            worker = std::this_thread::get_id();
            return tenrec::navigation::Search(rows, state, SearchKind::Mark, 5, {}, progress);
        },
        rows.RowCount());
    QCOMPARE(outcome.result, tenrec::navigation::SearchResult::Cancelled);
    QCOMPARE(outcome.row, std::optional<std::uint32_t>(5));
    QCOMPARE(outcome.message, 0u);
    QVERIFY(!outcome.messageBox);
    QCOMPARE(label, QStringLiteral("中止しています..."));
    QVERIFY(worker != std::this_thread::get_id());
    QVERIFY(runner.ProgressDialog() == nullptr);

    // A walk that ends at once shows no dialog at all.
    disconnect(cancelling);
    // With a 20-second delay and a walk that returns row 3 at once, progressShown must never fire.
    runner.SetShowDelay(std::chrono::milliseconds(kWaitMs));
    bool shown = false;
    connect(&runner, &SearchRunner::progressShown, this, [&] { shown = true; });
    const auto quick = runner.Run(
        [](const tenrec::navigation::SearchProgress&) {
            return tenrec::navigation::FoundOutcome(3, tenrec::navigation::kMsgPacketFound);
        },
        10);
    QCOMPARE(quick.row, std::optional<std::uint32_t>(3));
    QVERIFY(!shown);
}

QTEST_MAIN(NavigationWidgetsTest)
#include "navigation_widgets_test.moc"
