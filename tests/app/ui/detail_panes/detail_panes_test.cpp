// The detail pane widgets under the offscreen platform: greyed rows that stay selectable, the
// dump colours and highlight as drawn, the saves, the tabs a selection shows, the comment dialog.
#include "app/ui/detail_panes/detail_panes.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <fstream>
#include <iterator>

#include "app/decode/urb_function_codes.h"
#include "app/document/tenrec_doc.h"
#include "app/ui/detail_panes/dlg_comment.h"
#include "app/ui/detail_panes/dump_view.h"
#include "app/ui/detail_panes/information_pane.h"
#include "app/ui/detail_panes/iso_packet_view.h"
#include "app/ui/detail_panes/property_tree_widget.h"
#include "tests/app/document/capture_records.h"
#include "tests/support/opened_capture.h"
#include "tests/support/record_file_builder.h"
#include "tests/support/urb_builder.h"

using namespace tenrec;
using test_support::ByteVector;

namespace {

// Checks the detail pane widgets by building each one directly, feeding it a record made by the
// test builders, and reading back its model, signals, saved files and drawn pixels. Shown wraps a
// record's bytes in a shared RecordCopy the size of the whole vector, with offset 0 and the given
// packet number. Every ShowPacket and ShowSelection call here takes that form. Colours are checked
// on a grab of the viewport, so a widget is resized and shown before its painting is inspected.
// Save and accept calls that raise modal boxes are let through by BoxCloser, whose count tells how
// many boxes came up.
ui::ShownRecord Shown(const ByteVector& bytes, std::uint32_t packetNumber = 1) {
    return {std::make_shared<const detail_panes::RecordCopy>(bytes, bytes.size()), 0, packetNumber};
}

// Builds a record with Bulk(true, 1, 0x81, ...) whose payload counts up from 0, each byte holding
// its own index modulo 256. A byte's value therefore gives its offset, so in BulkIn(20) byte 19
// holds 19.
ByteVector BulkIn(std::size_t size) {
    ByteVector data(size);
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i);
    return document::testing::Bulk(true, 1, 0x81, data);
}

// Scans every pixel of area clipped to the image and returns true at the first exact RGB match,
// ignoring alpha. An area wholly outside the image clips to an empty rectangle, so the loops do
// not run and the result is false.
bool HasColour(const QImage& image, const QRect& area, QColor colour) {
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            if (image.pixelColor(x, y).rgb() == colour.rgb()) return true;
        }
    }
    return false;
}

// Reads the whole file as raw bytes in 4096-byte chunks. The gcount test keeps the last short
// chunk, whose read fails yet still delivers bytes. A file that cannot be opened gives an empty
// string.
std::string ReadFile(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::string bytes;
    char buffer[4096];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
        bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
    return bytes;
}

/// Closes every modal box as it comes up, counting them.
struct BoxCloser {
    // Number of modal widgets closed so far; tests compare it with how many boxes a call should
    // have raised.
    int closed = 0;
    QTimer timer;
    // Every 10 ms the timer looks for the active modal widget and closes it. A timer only fires
    // while an event loop runs, and a modal box's own loop provides one, so a box opened inside a
    // call is closed before that call returns.
    BoxCloser() {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                ++closed;
                modal->close();
            }
        });
        timer.start();
    }
};

}  // namespace

// QTest runs each private slot below as a separate test case.
class DetailPanesTest : public QObject {
    Q_OBJECT
private slots:
    void greyedRowStaysSelectableWithItsDescription();
    void editableRowHasButtonAndDoubleClick();
    void valuesShowBesideTheNamesInANarrowPane();
    void dumpColoursAndHighlight();
    void dumpRowToolTipHoldsTheWholeRow();
    void dumpSavesBinaryAndText();
    void dumpSaveRefusesProtectedFileAndReportsFailure();
    void dumpMenuGreyedWithoutData();
    void isoListStripesByColumn();
    void tabsFollowTheSelection();
    void commentDialogRoundTrip();
};

// A row added with a fourth argument of true draws its value in a different colour from a normal
// row, yet keeps the selectable and enabled flags. A click therefore makes it current and fills
// the description area with its name and description text.
void DetailPanesTest::greyedRowStaysSelectableWithItsDescription() {
    ui::PropertyTreeWidget grid(true, 100);
    detail_panes::PropertyTree tree(1);
    tree[0].name = "URB";
    tree[0].Add("URB Status", " ", "URB Status", true);
    tree[0].Add("URB length", "128");
    grid.SetTree(tree);
    grid.resize(300, 300);
    grid.show();
    QTreeWidgetItem* item = grid.FindRowItem(QStringLiteral("URB Status"));
    QVERIFY(item != nullptr);
    QVERIFY(item->flags() & Qt::ItemIsSelectable);
    QVERIFY(item->flags() & Qt::ItemIsEnabled);
    QVERIFY(item->foreground(1).color() !=
            grid.FindRowItem(QStringLiteral("URB length"))->foreground(1).color());
    const QRect rect = grid.TreeView().visualItemRect(item);
    // The click goes to the viewport at the item's visual rectangle, as a user's would, rather
    // than setting the current item in code.
    QTest::mouseClick(grid.TreeView().viewport(), Qt::LeftButton, {}, rect.center());
    QCOMPARE(grid.TreeView().currentItem(), item);
    QCOMPARE(grid.DescriptionName(), QStringLiteral("URB Status"));
    QCOMPARE(grid.DescriptionText(), QStringLiteral("URB Status"));
    QVERIFY(grid.TreeView().isHeaderHidden());
    QCOMPARE(grid.TreeView().columnCount(), 2);
}

// In a 200-pixel pane the value column must start within the left half of the viewport, and "4
// (0x4)" must end before the right edge. The name column is squeezed rather than pushing the
// values out of view.
void DetailPanesTest::valuesShowBesideTheNamesInANarrowPane() {
    ui::PropertyTreeWidget grid(true, 100);
    detail_panes::PropertyTree tree(1);
    tree[0].name = "XFER Buffer";
    tree[0].Add("TransferBufferLength", "4 (0x4)");
    tree[0].Add("TransferBufferMDL", "0");
    grid.SetTree(tree);
    // The panes open 200 pixels wide.
    grid.resize(200, 300);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    QTreeWidget& view = grid.TreeView();
    const int shown = view.viewport()->width();
    QVERIFY(view.columnViewportPosition(1) <= shown / 2);
    QVERIFY(view.columnViewportPosition(1) + view.fontMetrics().horizontalAdvance("4 (0x4)") <= shown);
    // With room enough the names show whole, and a new packet keeps the fit.
    grid.resize(800, 300);
    // The resize reaches the viewport through events after resize returns, so QTRY keeps
    // processing them until the width passes 600.
    QTRY_COMPARE(view.viewport()->width() > 600, true);
    // At 800 pixels the name column is at least as wide as the longest name, yet still narrower
    // than half the viewport.
    const int whole = view.columnWidth(0);
    QVERIFY(whole >= view.fontMetrics().horizontalAdvance("TransferBufferLength"));
    QVERIFY(whole < view.viewport()->width() / 2);
    grid.resize(200, 300);
    // Setting the same tree again after shrinking back must bring back the narrow layout; QTRY
    // gives the relayout its events.
    grid.SetTree(tree);
    QTRY_VERIFY(view.columnViewportPosition(1) <= view.viewport()->width() / 2);
}

// An editable row asks for the edit dialog in two ways, the propertyButton tool button and a
// double click, each emitting editRequested once. The in-place propertyEditor line edit emits
// valueEdited with its text when editing finishes.
void DetailPanesTest::editableRowHasButtonAndDoubleClick() {
    ui::PropertyTreeWidget grid(true, 110);
    detail_panes::PropertyTree tree(1);
    tree[0].name = "Comment";
    tree[0].Add("Comment", "old", "old").editable = true;
    grid.SetTree(tree);
    grid.show();
    QSignalSpy requested(&grid, &ui::PropertyTreeWidget::editRequested);
    QSignalSpy edited(&grid, &ui::PropertyTreeWidget::valueEdited);
    QTreeWidgetItem* item = grid.FindRowItem(QStringLiteral("Comment"));
    grid.TreeView().setCurrentItem(item);
    auto* button = grid.findChild<QToolButton*>(QStringLiteral("propertyButton"));
    QVERIFY(button != nullptr);
    button->click();
    QCOMPARE(requested.count(), 1);
    // The double click is emitted as the view's signal directly, so the count reflects only the
    // grid's handling of it.
    emit grid.TreeView().itemDoubleClicked(item, 1);
    QCOMPARE(requested.count(), 2);
    auto* editor = grid.findChild<QLineEdit*>(QStringLiteral("propertyEditor"));
    QVERIFY(editor != nullptr);
    QVERIFY(!editor->isReadOnly());
    editor->setText(QStringLiteral("new"));
    emit editor->editingFinished();
    QCOMPARE(edited.count(), 1);
    QCOMPARE(edited.at(0).at(0).toString(), QStringLiteral("new"));

    // Several lines are never cut to one by an in-place edit.
    tree[0].rows[0].value = "a\r\nb";
    grid.SetTree(tree);
    grid.TreeView().setCurrentItem(grid.FindRowItem(QStringLiteral("Comment")));
    // Without this, findChild could still return the first editor, which was only scheduled for
    // deletion.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the first editor goes
    editor = grid.findChild<QLineEdit*>(QStringLiteral("propertyEditor"));
    QVERIFY(editor != nullptr && editor->isVisible());
    // A value holding a line break makes the editor read-only. A key press then emits
    // editRequested instead of changing the text, and valueEdited stays at its earlier count of 1.
    QVERIFY(editor->isReadOnly());
    requested.clear();
    QTest::keyClick(editor, Qt::Key_A);
    QCOMPARE(requested.count(), 1);  // typing opens the dialog instead
    QCOMPARE(edited.count(), 1);
}

// A 40-byte payload at 16 bytes per row fills 3 rows of 16, 16 and 8 bytes. Their offsets 000000,
// 000010 and 000020 sit in column 0, with the hex bytes in column 1.
void DetailPanesTest::dumpColoursAndHighlight() {
    ui::DumpView view(detail_panes::DumpKind::Data);
    view.resize(700, 200);
    view.show();
    view.ShowPacket(Shown(BulkIn(40)));
    QCOMPARE(view.Model().rowCount(), 3);
    QCOMPARE(view.Model().columnCount(), 3);
    QCOMPARE(view.Model().data(view.Model().index(2, 0), Qt::DisplayRole).toString(),
             QStringLiteral("  000020"));
    // HighlightBytes(14, 4) covers bytes 14 to 17, which straddle rows 0 and 1. Yellow must
    // therefore appear in both rows' hex cells and not in row 2's.
    view.HighlightBytes(14, 4);
    const QImage image = view.viewport()->grab().toImage();
    const QRect row0 = view.visualRect(view.Model().index(0, 1));
    const QRect row1 = view.visualRect(view.Model().index(1, 1));
    const QRect row2 = view.visualRect(view.Model().index(2, 1));
    QVERIFY(HasColour(image, row0, QColor(255, 255, 0)));
    QVERIFY(HasColour(image, row0, QColor(255, 0, 0)));
    QVERIFY(HasColour(image, row1, QColor(255, 255, 0)));
    QVERIFY(!HasColour(image, row2, QColor(255, 255, 0)));
    // Odd rows striped; the highlight starts after row 1's leading blank.
    QVERIFY(HasColour(image, view.visualRect(view.Model().index(1, 0)), QColor(250, 242, 231)));
    QVERIFY(!HasColour(image, view.visualRect(view.Model().index(0, 0)), QColor(250, 242, 231)));
    const int blankWidth = QFontMetrics(view.font()).horizontalAdvance(QLatin1Char(' '));
    // A point half a blank's width past the cell's left edge plus 2 pixels lies inside row 1's
    // leading blank. That point must still show the stripe colour, so the highlight's left edge
    // lies beyond the blank.
    QCOMPARE(image.pixelColor(row1.left() + 2 + blankWidth / 2, row1.center().y()).rgb(),
             QColor(250, 242, 231).rgb());
    // A new selection clears the highlight.
    view.ShowPacket(Shown(BulkIn(40)));
    // The earlier row 0 rectangle is reused, since the same 40-byte record lays out the same way.
    QVERIFY(!HasColour(view.viewport()->grab().toImage(), row0, QColor(255, 255, 0)));
}

void DetailPanesTest::dumpRowToolTipHoldsTheWholeRow() {
    // In a pane narrower than a row, hovering a row shows it whole; '<' and '&' among the
    // printable bytes stay text.
    ByteVector data(20, 0x41);
    data[16] = '<';
    data[17] = '&';
    ui::DumpView dump(detail_panes::DumpKind::Data);
    dump.ShowPacket(Shown(document::testing::Bulk(true, 1, 0x81, data)));
    const auto tip = [&](int row, int column) {
        return dump.Model().data(dump.Model().index(row, column), Qt::ToolTipRole).toString();
    };
    // Row 1 holds bytes 16 to 19, so its hex reads 3C 26 41 41, and '<' and '&' are escaped as
    // entities in the text part inside pre. Every column of a row gives the same tooltip.
    QCOMPARE(tip(1, 0), QStringLiteral("<pre>  000010   3C 26 41 41   &lt;&amp;AA</pre>"));
    QCOMPARE(tip(1, 2), tip(1, 0));
    // In row 0 a hyphen, not a space, separates the eighth byte from the ninth.
    QVERIFY(tip(0, 1).startsWith(QStringLiteral("<pre>  000000   41 41 41 41 41 41 41 41-41 ")));

    // The URB dump's offset is four digits wide, against six for the data dump.
    ui::DumpView urb(detail_panes::DumpKind::Urb);
    urb.ShowPacket(Shown(BulkIn(4)));
    QVERIFY(urb.Model()
                .data(urb.Model().index(0, 0), Qt::ToolTipRole)
                .toString()
                .startsWith(QStringLiteral("<pre>  0000   ")));
}

void DetailPanesTest::dumpSavesBinaryAndText() {
    QTemporaryDir dir;
    const ByteVector record = BulkIn(20);
    ui::DumpView data(detail_panes::DumpKind::Data);
    data.ShowPacket(Shown(record, 9));
    const QString bin = dir.filePath(QStringLiteral("data.bin"));
    const QString txt = dir.filePath(QStringLiteral("data.txt"));
    QString asked;
    // SetAskPath replaces the file dialog. The lambda records the filter it is asked with and
    // chooses the path by it, so each save's filter and output can both be checked.
    data.SetAskPath([&](const QString& filter, const QString&) {
        asked = filter;
        return filter.startsWith(QStringLiteral("Bin")) ? bin : txt;
    });
    QVERIFY(data.SaveBinary());
    QCOMPARE(asked, QStringLiteral("BinFile (*.*)"));
    const std::string bytes = ReadFile(bin);
    // The binary save writes exactly the 20 payload bytes, and byte 19 holding 19 shows their
    // order is kept.
    QCOMPARE(bytes.size(), std::size_t{20});
    QCOMPARE(static_cast<unsigned char>(bytes[19]), 19u);
    QVERIFY(data.SaveText());
    QCOMPARE(asked, QStringLiteral("TextFile (*.txt)"));
    const std::string text = ReadFile(txt);
    // rfind at position 0 is a starts-with test. The text save opens with a CRLF header naming
    // packet 9, the number passed to Shown. Its rows carry eight-digit offsets followed by " :: ",
    // so offset 00000010 begins with bytes 10 to 13.
    QVERIFY(text.rfind("PacketNo.:9,  SequenceNo.:1\r\nTransfer Data   * DATA IN *\r\n\r\n", 0) == 0);
    QVERIFY(text.find("00000010 ::  10 11 12 13") != std::string::npos);
}

void DetailPanesTest::dumpSaveRefusesProtectedFileAndReportsFailure() {
    QTemporaryDir dir;
    const QString capture = dir.filePath(QStringLiteral("capture.ZBu"));
    { std::ofstream(capture.toStdString()) << "capture"; }
    ui::DumpView urb(detail_panes::DumpKind::Urb);
    urb.ShowPacket(Shown(BulkIn(4)));
    // SetProtectedFiles supplies the paths a save may not overwrite. Choosing the capture itself
    // must be refused with one box, leaving the file's content as it was.
    urb.SetProtectedFiles([&] {
        return std::vector<document::ProtectedFile>{{capture.toStdString(), "the capture read"}};
    });
    urb.SetAskPath([&](const QString&, const QString&) { return capture; });
    BoxCloser closer;
    QVERIFY(!urb.SaveBinary());
    QCOMPARE(ReadFile(capture), std::string("capture"));
    QCOMPARE(closer.closed, 1);

    urb.SetAskPath(
        [&](const QString&, const QString&) { return dir.filePath(QStringLiteral("missing/urb.bin")); });
    QVERIFY(!urb.SaveBinary());
    // closed goes from 1 to 3, so this failed open raises two boxes.
    QCOMPARE(closer.closed, 3);  // the system error, then the save failure
}

void DetailPanesTest::dumpMenuGreyedWithoutData() {
    ui::DumpView data(detail_panes::DumpKind::Data);
    ui::DumpView urb(detail_panes::DumpKind::Urb);
    // Bulk with false and no payload gives a record without transfer data. The data dump's menu
    // still lists both save actions, but greyed, while the URB dump's binary save stays enabled.
    const ByteVector record = document::testing::Bulk(false, 1, 0x81);
    data.ShowPacket(Shown(record));
    urb.ShowPacket(Shown(record));
    std::unique_ptr<QMenu> menu(data.BuildContextMenu());
    QVERIFY(menu != nullptr);
    QCOMPARE(menu->actions().size(), 2);
    QCOMPARE(menu->actions()[0]->text(), QStringLiteral("このデータをバイナリ保存"));
    QCOMPARE(menu->actions()[1]->text(), QStringLiteral("このデータをテキスト形式で保存"));
    QVERIFY(!menu->actions()[0]->isEnabled());
    menu.reset(urb.BuildContextMenu());
    QVERIFY(menu->actions()[0]->isEnabled());
    bool live = true;
    urb.SetLive([&] { return live; });
    // While the SetLive callback reports true, BuildContextMenu returns null and no menu is
    // offered.
    QVERIFY(urb.BuildContextMenu() == nullptr);
}

void DetailPanesTest::isoListStripesByColumn() {
    ui::IsoPacketView view;
    view.resize(600, 200);
    view.show();
    const auto urb = test_support::UrbBuilder(decode::UrbLayout::Bits64, decode::URB_FUNCTION_ISOCH_TRANSFER)
                         .Isoch(0, 0, {{0, 192, 0}, {192, 192, 0}})
                         .Build();
    // The URB carries two isochronous packet entries, so the list gets two rows.
    view.ShowPacket(Shown(test_support::CompletionRecord(1, urb)), decode::UrbLayout::Bits64);
    QCOMPARE(view.Model().rowCount(), 2);
    view.ShowPacket(Shown(BulkIn(4)), decode::UrbLayout::Bits64);  // not isochronous: kept
    QCOMPARE(view.Model().rowCount(), 2);
    QImage image = view.viewport()->grab().toImage();
    // Column 1 has the stripe colour and column 2 does not, so the stripe runs down a column
    // rather than across a row.
    QVERIFY(HasColour(image, view.visualRect(view.Model().index(0, 1)), QColor(240, 248, 255)));
    QVERIFY(!HasColour(image, view.visualRect(view.Model().index(0, 2)), QColor(240, 248, 255)));
    view.selectRow(1);
    image = view.viewport()->grab().toImage();
    // Selecting row 1 paints its column 2 cell in the selection colour.
    QVERIFY(HasColour(image, view.visualRect(view.Model().index(1, 2)), QColor(154, 205, 50)));
}

void DetailPanesTest::tabsFollowTheSelection() {
    QTemporaryDir dir;
    test_support::QuietSink sink;
    // A real document drives DetailPanes. Which information tabs show depends on the device
    // identity in the document info and on the record selected. ResetPanes(true) follows each
    // identity change.
    document::CTenrecDoc doc(sink, dir.path().toStdString());
    ui::DetailPanes panes(doc);
    ui::InformationPane& info = panes.Information();
    const auto iso = test_support::CompletionRecord(
        1, test_support::UrbBuilder(decode::UrbLayout::Bits64, decode::URB_FUNCTION_ISOCH_TRANSFER)
               .Isoch(0, 0, {{0, 1, 0}})
               .Build());
    const ByteVector cbw = document::testing::Cbw(1, 0, {0x28, 0, 0, 0, 0x10, 0, 0, 0, 8, 0}, 4096);
    const ByteVector dataStage = BulkIn(512);
    const ByteVector csw = document::testing::Csw(1);

    doc.MutableInfo().identity = {0x046D, 0xC077, 0x03, 0x01, 0x02};  // a mouse
    panes.ResetPanes(true);
    QVERIFY(!info.IsTabShown(ui::InformationPane::CbwCswInfoTab));
    // An isochronous selection adds its tab without making it current, and a following CBW
    // selection removes it. Under this identity the CBW/CSW tab does not appear, even for a CBW.
    panes.ShowSelection(iso, 0, 1);
    QVERIFY(info.IsTabShown(ui::InformationPane::IsoPacketInfoTab));
    QCOMPARE(info.Tabs().currentIndex(), 0);  // shown, not brought to the front
    panes.ShowSelection(cbw, 1, 2);
    QVERIFY(!info.IsTabShown(ui::InformationPane::IsoPacketInfoTab));
    QVERIFY(!info.IsTabShown(ui::InformationPane::CbwCswInfoTab));

    doc.MutableInfo().identity = {0x0781, 0x5567, 0x08, 0x06, 0x50};  // Bulk-Only
    panes.ResetPanes(true);
    panes.ShowSelection(cbw, 0, 1);
    QVERIFY(info.IsTabShown(ui::InformationPane::CbwCswInfoTab));
    QTreeWidgetItem* cmd = info.CbwCswInfo().FindRowItem(QStringLiteral("CDB CMD"));
    QVERIFY(cmd != nullptr);
    QCOMPARE(cmd->text(1), QStringLiteral("READ"));
    const QColor normal = cmd->foreground(1).color();
    // Selecting the data stage keeps the CBW rows but shows CDB CMD in another colour. Its 512
    // bytes fill 32 rows of 16 in the data dump.
    panes.ShowSelection(dataStage, 1, 2);
    cmd = info.CbwCswInfo().FindRowItem(QStringLiteral("CDB CMD"));
    QVERIFY(cmd != nullptr);
    QVERIFY(cmd->foreground(1).color() != normal);
    QCOMPARE(panes.Data().DataDump().Model().rowCount(), 32);
    // A CSW replaces the CBW rows: CSW Status appears and CDB CMD is gone.
    panes.ShowSelection(csw, 2, 3);
    QVERIFY(info.CbwCswInfo().FindRowItem(QStringLiteral("CSW Status")) != nullptr);
    QVERIFY(info.CbwCswInfo().FindRowItem(QStringLiteral("CDB CMD")) == nullptr);

    // Live monitoring: selections do not reach the panes.
    doc.Flags().monitoringRunning.store(true);
    panes.ShowSelection(cbw, 0, 1);
    QVERIFY(info.CbwCswInfo().FindRowItem(QStringLiteral("CDB CMD")) == nullptr);
    // The flag is cleared again so that the later selections reach the panes.
    doc.Flags().monitoringRunning.store(false);

    // HighlightData brings the transfer data tab to the front. The data dump model's first
    // highlight entry records 7 in its before field for these arguments.
    panes.HighlightData(2, 3);
    QCOMPARE(panes.Data().Tabs().currentIndex(), int(ui::DataPane::XferDataTab));
    QCOMPARE(panes.Data().DataDump().Model().Highlight(0).before, std::size_t{7});
    panes.ShowSelection(iso, 3, 4);
    QVERIFY(info.IsTabShown(ui::InformationPane::IsoPacketInfoTab));
    // ResetPanes(false) hides both optional tabs and empties the URB dump and the monitor
    // information tree.
    panes.ResetPanes(false);
    QVERIFY(!info.IsTabShown(ui::InformationPane::IsoPacketInfoTab));
    QVERIFY(!info.IsTabShown(ui::InformationPane::CbwCswInfoTab));
    QCOMPARE(panes.Data().UrbDump().Model().rowCount(), 0);
    QCOMPARE(info.MonitorInfo().TreeView().topLevelItemCount(), 0);
}

void DetailPanesTest::commentDialogRoundTrip() {
    // The editor shows each CRLF as a single line break. The usage line counts the 18 characters
    // of "line one\r\nline two" as 18 bytes against a 1024-byte limit. Accepting an edited text
    // stores each break as CRLF.
    ui::DlgComment dialog(u"line one\r\nline two");
    QCOMPARE(dialog.windowTitle(), QStringLiteral("コメント入力"));
    QCOMPARE(dialog.Editor().toPlainText(), QStringLiteral("line one\nline two"));
    QCOMPARE(dialog.UsageText(), QStringLiteral("18 / 1024 バイト"));
    dialog.Editor().setPlainText(QStringLiteral("a\nb\nc"));
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(dialog.Comment() == u"a\r\nb\r\nc");

    // OK on an unchanged text keeps the comment as given, though the editor shows its lone line
    // breaks as the others; an edit stores every break as CR LF.
    for (const std::u16string& stored : {std::u16string(u"lone\nfeed\rand\r\npair"), std::u16string(u"")}) {
        // The empty string is among the cases, so an empty comment also comes back empty from an
        // unchanged OK.
        ui::DlgComment unchanged(stored);
        unchanged.accept();
        QCOMPARE(unchanged.result(), int(QDialog::Accepted));
        QVERIFY(unchanged.Comment() == stored);
    }
    ui::DlgComment edited(u"lone\nfeed");
    // Appending one character counts as an edit, so the lone LF in "lone\nfeed" is stored as CRLF.
    edited.Editor().setPlainText(edited.Editor().toPlainText() + QStringLiteral("!"));
    edited.accept();
    QVERIFY(edited.Comment() == u"lone\r\nfeed!");

    // A text longer than the field asks first; answering no keeps the dialog open.
    ui::DlgComment longer(u"");
    // 600 of this character exceed the 1024-byte limit. BoxCloser closes the question without a
    // yes, so the dialog stays open and result keeps its initial Rejected.
    longer.Editor().setPlainText(QString(600, QChar(u'あ')));
    BoxCloser closer;
    longer.accept();
    QCOMPARE(closer.closed, 1);
    QCOMPARE(longer.result(), int(QDialog::Rejected));

    QTemporaryDir dir;
    test_support::QuietSink sink;
    document::CTenrecDoc doc(sink, dir.path().toStdString());
    ui::DetailPanes panes(doc);
    QSignalSpy changed(&panes, &ui::DetailPanes::commentChanged);
    panes.ResetPanes(true);
    // SetComment writes the document's comment and emits commentChanged once. The monitor
    // information's Comment row shows the line break as a space, turning "x\r\ny" into "x y".
    panes.SetComment(u"x\r\ny");
    QVERIFY(doc.Info().comment == u"x\r\ny");
    QCOMPARE(changed.count(), 1);
    QTreeWidgetItem* row = panes.Information().MonitorInfo().FindRowItem(QStringLiteral("Comment"));
    QVERIFY(row != nullptr);
    QCOMPARE(row->text(1), QStringLiteral("x y"));
}

// QTEST_MAIN creates the QApplication that widgets need and runs every slot. The moc include
// supplies the Q_OBJECT code for a class defined in this source file.
QTEST_MAIN(DetailPanesTest)
#include "detail_panes_test.moc"
