// The packet list widget on small captures, rendered under the offscreen platform: the
// colours sampled from the drawn rows, the texts against the list's own cell texts, the
// live rows from the ring, selection and the mouse.
#include "app/ui/packet_list/packet_list_view.h"

#include <QApplication>
#include <QFontInfo>
#include <QHeaderView>
#include <QImage>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/decode/urb_function_codes.h"
#include "app/packet_list/list_columns.h"
#include "app/packet_list/record_cells.h"
#include "app/ui/packet_list/list_font.h"
#include "app/ui/packet_list/packet_list_model.h"
#include "protocol/capture_record.h"
#include "tests/support/opened_capture.h"
#include "tests/support/record_file_builder.h"
#include "tests/support/urb_builder.h"

namespace tenrec::ui {
namespace {

using decode::UrbLayout;
using packet_list::ListColumn;
using test_support::ByteVector;
using test_support::CountingBytes;
using test_support::PipeOptions;
using test_support::UrbBuilder;

// The capture from CaptureBytes holds five request/completion pairs, one row per record, so ten
// rows; OpenCapture refuses a document whose row count differs, and several tests rely on row
// indexes below ten.
constexpr std::uint32_t kRows = 10;
// Row 3 is the completion of transfer 2, whose status 0xC0000004 is an error, so the selected-row
// colour cases also check that a red status stays red under the selection background.
constexpr std::uint32_t kSelectedRow = 3;

// Builds a bulk-or-interrupt URB in the 64-bit layout with a 64-byte transfer buffer. The status
// defaults to 0. Only when `in` is true are the transfer flags set to the IN direction, so an OUT
// URB keeps the builder's default flags. The interrupt pipe rows reuse it because the one function
// code covers both transfer types.
ByteVector BulkUrb(std::uint32_t status = 0, bool in = false) {
    UrbBuilder urb(UrbLayout::Bits64, decode::URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER);
    urb.Status(status).TransferBufferLength(64);
    if (in) urb.TransferFlags(decode::USBD_TRANSFER_DIRECTION_IN);
    return urb.Build();
}

// A device descriptor request with an 18-byte buffer. Row 5's setup packet text, checked in
// fixedFormCellTextsShowWhole, ends in "12:00", which is this length of 18 as a little-endian hex
// word.
ByteVector DescriptorUrb() {
    return UrbBuilder(UrbLayout::Bits64, decode::URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE)
        .TransferBufferLength(18)
        .DescriptorRequest(0, 1, 0)
        .Build();
}

test_support::RecordOptions At(test_support::RecordOptions options, std::uint64_t time) {
    options.timeStamp = time;
    return options;
}

// Ten rows: plain request/completion pairs, an error status (rows 3 and 7), a trigger request
// (row 4) and a trigger completion that is also marked (row 5).
ByteVector CaptureBytes() {
    using namespace protocol;
    // Both setup bits go on the control transfer's records so that the setup packet column has
    // text for rows 4 and 5.
    const std::uint16_t setup = RECORD_SETUP | RECORD_SETUP_DERIVED;
    // Records are listed in the order they are appended. Transfer n's request becomes row 2(n-1)
    // and its completion row 2n-1, so row 8 is transfer 5's request at 3'723'004'005 µs and row 7
    // carries status 0xC0000011.
    test_support::StreamBuilder stream;
    stream.Request(1, BulkUrb(), CountingBytes(31), At(PipeOptions(0x02, kPipeTypeBulk, 31), 1'000))
        .Completion(1, BulkUrb(), {}, At(PipeOptions(0x02, kPipeTypeBulk, 31, RECORD_DIR_OUT), 1'090))
        .Request(2, BulkUrb(0, true), {}, At(PipeOptions(0x81, kPipeTypeBulk, 64), 2'000))
        .Completion(2, BulkUrb(0xC0000004, true), CountingBytes(40),
                    At(PipeOptions(0x81, kPipeTypeBulk, 64, RECORD_DIR_IN), 2'300))
        .Request(3, DescriptorUrb(), {},
                 At(PipeOptions(0, kPipeTypeControl, 18, setup | RECORD_TRIGGER), 3'000))
        .Completion(
            3, DescriptorUrb(), CountingBytes(18, 1),
            At(PipeOptions(0, kPipeTypeControl, 18, setup | RECORD_DIR_IN | RECORD_TRIGGER | RECORD_MARKED),
               3'200))
        .Request(4, BulkUrb(0, true), {}, At(PipeOptions(0x83, kPipeTypeInterrupt, 8), 4'000))
        .Completion(4, BulkUrb(0xC0000011, true), {}, At(PipeOptions(0x83, kPipeTypeInterrupt, 8), 4'500))
        .Request(5, BulkUrb(), CountingBytes(100), At(PipeOptions(0x02, kPipeTypeBulk, 100), 3'723'004'005))
        .Completion(5, BulkUrb(), {},
                    At(PipeOptions(0x02, kPipeTypeBulk, 100, RECORD_DIR_OUT), 3'723'005'000));
    // The header is flagged 64-bit, which is the same layout the URBs above are built in.
    document::CaptureInfo info;
    info.headerFlags |= document::HDR_X64;
    // Clock mode adds each record's elapsed time to this start time. Row 0's 1'000 µs gives
    // 23:59:59.900 + 0.001 = "23:59:59.901.000  ".
    info.monitorStartTime = {2026, 1, 0, 4, 23, 59, 59, 900};
    return test_support::CaptureFileBytes(info, stream.Take());
}

// Returns null when the file fails to open or yields a row count other than kRows, so each test
// stops at QVERIFY(capture) instead of dereferencing a missing document.
std::unique_ptr<test_support::OpenedCapture> OpenCapture() {
    auto capture = std::make_unique<test_support::OpenedCapture>(CaptureBytes(), "ui-list-");
    if (capture->Doc() == nullptr || capture->Doc()->RowCount() != kRows) return nullptr;
    return capture;
}

// Reads the model's display text for one cell. It checks what the model hands to the view rather
// than what is painted. Row and column are cast to int for the Qt index.
QString CellText(const PacketListView& view, std::uint32_t row, ListColumn column) {
    return view.model()->index(static_cast<int>(row), static_cast<int>(column)).data().toString();
}

// The view as the user sees it after an analysis: initial update, then the timer's tick.
void ShowRows(PacketListView& view) {
    // InitialUpdate empties the list. Only the tick that follows sets the item count from the
    // document, which is why SelectRow fails until this pair has run.
    view.InitialUpdate();
    view.RefreshTick();
}

// Text is drawn without antialiasing, so every text pixel has the text colour exactly.
void UseAliasedText(PacketListView& view) {
    // font() returns a copy, so the strategy has to be written back with setFont. Without aliased
    // text, SampleCell would collect blended edge colours and every text-colour comparison would
    // fail.
    QFont font = view.font();
    font.setStyleStrategy(QFont::NoAntialias);
    view.setFont(font);
}

// A cell's background colour, the set of colours that differ from it, and the x of the leftmost
// differing pixel.
struct CellSample {
    QColor background;
    std::set<QRgb> text;  // every colour in the cell other than the background
    // Stays -1 when no pixel differs from the background. Otherwise it is a viewport x coordinate.
    int leftmostText = -1;
};

// Any pixel that differs from the background counts as text. A frame or a second colour drawn
// inside the cell would therefore show up as a wrong text colour in the callers' checks.
CellSample SampleCell(const QImage& image, const QRect& cell) {
    CellSample sample;
    // The background is sampled one pixel in from the top-left corner, clear of a grid line on the
    // cell's edge.
    sample.background = image.pixelColor(cell.left() + 1, cell.top() + 1);
    // Inside the grid line on the right and below.
    for (int y = cell.top(); y < cell.bottom(); ++y) {
        for (int x = cell.left(); x < cell.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel == sample.background) continue;
            sample.text.insert(pixel.rgb());
            if (sample.leftmostText < 0 || x < sample.leftmostText) sample.leftmostText = x;
        }
    }
    return sample;
}

}  // namespace

// Each slot builds its own document and view, so no selection, flag or time mode carries over from
// one slot to the next.
class PacketListViewTest : public QObject {
    Q_OBJECT
private slots:
    void columnsHaveTheirTitlesWidthsAndAlignments();
    void fontIsFixedPitchAtTenPointAndRowsAtLeast16Pixels();
    void fixedFormCellTextsShowWhole();
    void rowColoursAreDrawn_data();
    void rowColoursAreDrawn();
    void packetNumbersAreDrawnRightAligned();
    void cellTextsAreTheListTexts();
    void clockModeRenamesTheTimeColumnWhenRowsAreListed();
    void markSetInTheRecordShowsAtTheNextPaint();
    void selectingARowReportsItsPacket();
    void rightClickSelectsThenAsksForTheMenu();
    void rightDoubleClickSelectsThenAsksForAMark();
    void mouseDoesNothingWhileMonitoring();
    void rowWithoutRecordShowsNothingAndCannotBeChosen();
    void liveRowsFollowTheRingAndShiftOnceItIsFull();
    void pauseFreezesTheLiveRows();
    void busyCursorWhileAnalysing();
    void initialUpdateEmptiesTheList();
    void keysMoveTheSelectionAsInAList();
    void controlKeysMoveOnlyTheFocus();
    void focusRowIsFramedWhileTheListHasFocus();
    void dragMovesTheSelection();
    void columnsResizeAndScrollSideways();
    void tenMillionRowsScrollRowByRow();
};

// An empty document is enough here because the titles, widths and alignments come from the font
// and the column formats, not from rows.
void PacketListViewTest::columnsHaveTheirTitlesWidthsAndAlignments() {
    QTemporaryDir folder;
    test_support::QuietSink sink;
    document::CTenrecDoc doc(sink, folder.path().toStdString());
    PacketListView view(doc);
    // Titles compared verbatim, including their leading and trailing spaces.
    const QStringList titles{" Packet",        "Seq no.#",    " Req/Comp ",  " Time ",
                             " URB Function ", "URB Status",  " Endpoint ",  " Setup Pkt ",
                             " Xfer IN/OUT ",  " XferCount ", "  XferData ", "  Comment "};
    // Appended to each title before it is measured. For column 0 the measured text is " Packet"
    // followed by "RRR", and the expected width is its advance plus 4.
    const QStringList padding{"RRR",  "RRR",  "RRR", "",    "RRRR", "",
                              "RRRR", "RRRR", "RRR", "RRR", "RRRR", "RRRR"};
    // The body-cell alignment of each column, compared below with the header's alignment role.
    const Qt::Alignment cells[] = {Qt::AlignRight,   Qt::AlignRight, Qt::AlignHCenter, Qt::AlignHCenter,
                                   Qt::AlignLeft,    Qt::AlignLeft,  Qt::AlignLeft,    Qt::AlignLeft,
                                   Qt::AlignHCenter, Qt::AlignRight, Qt::AlignLeft,    Qt::AlignLeft};
    QCOMPARE(view.model()->columnCount(), 12);
    const QFontMetrics metrics(view.font());
    for (int i = 0; i < 12; ++i) {
        QCOMPARE(view.model()->headerData(i, Qt::Horizontal).toString(), titles[i]);
        // The title's measure plus the pixels the text is inset by; columns of a fixed text form
        // are as wide as their widest text instead (their titles alone would cut it on every row).
        QString measured = titles[i] + padding[i];
        // Columns 3, 4, 6, 7 and 8 are measured from the widest text their cells can take instead
        // of from title plus padding.
        if (i == 3) measured = "00:00:00.000.000  ";
        if (i == 4) measured = " GET_DESCRIPTOR_FROM_INTERFACE ";
        if (i == 6) measured = "Isochronous OUT (00H)";
        if (i == 7) measured = "* 00:00:00:00:00:00:00:00*";
        if (i == 8) measured = " (Data out complete)";
        // The same 4-pixel inset is subtracted as the text room in fixedFormCellTextsShowWhole, so
        // a column sized here is guaranteed to fit the longest text of its form.
        QCOMPARE(view.horizontalHeader()->sectionSize(i), metrics.horizontalAdvance(measured) + 4);
        QCOMPARE(view.horizontalHeader()->sectionResizeMode(i), QHeaderView::Interactive);
        const auto alignment =
            view.model()->headerData(i, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>();
        // The header follows the column format; column 0 is a left column drawn right-aligned.
        QCOMPARE(alignment & Qt::AlignHorizontal_Mask, i == 0 ? Qt::AlignLeft : cells[i]);
    }
    QCOMPARE(view.horizontalHeader()->count(), 12);
    // Headers are not clickable and show no sort indicator: the list offers no sorting.
    QVERIFY(!view.horizontalHeader()->sectionsClickable());
    QVERIFY(!view.horizontalHeader()->isSortIndicatorShown());
}

// An empty document is enough because the font and row height do not depend on rows.
void PacketListViewTest::fontIsFixedPitchAtTenPointAndRowsAtLeast16Pixels() {
    QTemporaryDir folder;
    test_support::QuietSink sink;
    document::CTenrecDoc doc(sink, folder.path().toStdString());
    PacketListView view(doc);
    const QFontInfo info(view.font());
    QCOMPARE(view.font().pointSize(), 10);
    QVERIFY(view.font().fixedPitch());
    QVERIFY(view.font().styleStrategy() & QFont::NoAntialias);
    // "DotumChe" is a Windows face; an installed CJK monospace face stands in for it.
    if (info.family() != "DotumChe") QVERIFY2(info.family().contains("Mono"), qPrintable(info.family()));
    // Equal advances for "W" and "i" show the font is fixed pitch in practice, not only by its
    // flag.
    QCOMPARE(QFontMetrics(view.font()).horizontalAdvance("W"),
             QFontMetrics(view.font()).horizontalAdvance("i"));
    QVERIFY(view.RowHeight() >= 16);
    // Row pitch equals RowHeight, so consecutive rows neither overlap nor leave a gap.
    QCOMPARE(view.CellRect(1, 0).top() - view.CellRect(0, 0).top(), view.RowHeight());
    QCOMPARE(view.CellRect(0, 0).height(), view.RowHeight());
    // An uninstalled face at 2 points still gives 16 pixels, so 16 is the floor of the row height.
    QCOMPARE(PacketListRowHeight(QFont("Nothing", 2)), 16);
}

void PacketListViewTest::fixedFormCellTextsShowWhole() {
    const auto capture = OpenCapture();
    QVERIFY(capture);
    PacketListView view(*capture->Doc());
    ShowRows(view);
    const QFontMetrics metrics(view.font());
    // Checks that a cell's text fits the section width minus the 4-pixel inset. An empty text
    // counts as not fitting, so a blank cell cannot pass.
    auto fits = [&](std::uint32_t row, ListColumn column) {
        const QString text = CellText(view, row, column);
        const int room = view.horizontalHeader()->sectionSize(static_cast<int>(column)) - 4;
        return !text.isEmpty() && metrics.horizontalAdvance(text) <= room;
    };
    struct Cell {
        std::uint32_t row;
        ListColumn column;
        const char* text;
    };
    // Row 6 is the interrupt pipe 0x83, and its endpoint text carries no IN/OUT word, unlike the
    // bulk rows 0 and 2.
    const Cell cells[] = {
        {0, ListColumn::Time, "0.001.000  "},
        {8, ListColumn::Time, "3723.004.005  "},
        {0, ListColumn::Endpoint, "Bulk OUT (02H)"},
        {2, ListColumn::Endpoint, "Bulk IN (81H)"},
        {6, ListColumn::Endpoint, "Interrupt (83H)"},
        {0, ListColumn::UrbFunction, " BULK_OR_INTERRUPT_TRANSFER "},
        {5, ListColumn::SetupPkt, "* 80:06:00:01:00:00:12:00*"},
        {1, ListColumn::XferInOut, " (Data out complete)"},
    };
    for (const Cell& cell : cells) {
        QCOMPARE(CellText(view, cell.row, cell.column), QString(cell.text));
        QVERIFY2(fits(cell.row, cell.column), cell.text);
    }
    // The clock text has the same form as "00:00:00.000.000  ", the text the Time column width was
    // measured from, so it must fit that width as well.
    view.SetTimeMode(packet_list::TimeMode::Clock);
    QCOMPARE(CellText(view, 0, ListColumn::Time), QString("23:59:59.901.000  "));
    QVERIFY(fits(0, ListColumn::Time));
}

// QtTest runs rowColoursAreDrawn once per row added here, fetching the four columns by name.
void PacketListViewTest::rowColoursAreDrawn_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("text");
    // Taken from the application palette, so the expected background for even rows and the
    // selected text colour match the running style.
    const QColor window = QApplication::palette().color(QPalette::Active, QPalette::Base);
    const QColor highlightText = QApplication::palette().color(QPalette::Active, QPalette::HighlightedText);
    // Odd rows get this light background. Rows 1, 3 and 7 are odd completion rows, which is why
    // they are expected with it.
    const QColor odd(224, 255, 255);
    const QColor plain(80, 80, 80);
    // On completion rows the text turns this colour from column 2 on. Row 1's Packet column keeps
    // the plain colour while its Time and status columns take this one.
    const QColor completion(8, 0, 0);
    const QColor red(255, 0, 0);
    // Trigger colours override both the odd-row background and the completion text. Row 5 is an
    // odd completion row yet is expected with trigger colours in both its Packet and status
    // columns.
    const QColor triggerBackground(202, 237, 82);
    const QColor triggerText(255, 0, 255);
    const QColor selected(154, 205, 50);
    auto cell = [](ListColumn column) { return static_cast<int>(column); };
    QTest::newRow("even row") << 0 << cell(ListColumn::Time) << window << plain;
    QTest::newRow("next even row") << 6 << cell(ListColumn::Time) << window << plain;
    QTest::newRow("odd row before the completion mark") << 1 << cell(ListColumn::Packet) << odd << plain;
    QTest::newRow("completion text from column 2 on") << 1 << cell(ListColumn::Time) << odd << completion;
    QTest::newRow("completion status without error") << 1 << cell(ListColumn::UrbStatus) << odd << completion;
    // Row 7's status 0xC0000011 is an error, so only its status column is red; its Endpoint cell
    // keeps the completion colour.
    QTest::newRow("error status in red") << 7 << cell(ListColumn::UrbStatus) << odd << red;
    QTest::newRow("error only in the status column") << 7 << cell(ListColumn::Endpoint) << odd << completion;
    QTest::newRow("trigger row") << 4 << cell(ListColumn::Packet) << triggerBackground << triggerText;
    QTest::newRow("trigger row, later column")
        << 4 << cell(ListColumn::Endpoint) << triggerBackground << triggerText;
    QTest::newRow("marked trigger") << 5 << cell(ListColumn::Packet) << triggerBackground << triggerText;
    QTest::newRow("marked trigger status")
        << 5 << cell(ListColumn::UrbStatus) << triggerBackground << triggerText;
    // The selection replaces the background and, except for an error status, the text colour. Row
    // 3's status stays red.
    QTest::newRow("selected row") << static_cast<int>(kSelectedRow) << cell(ListColumn::Time) << selected
                                  << highlightText;
    QTest::newRow("selected error status")
        << static_cast<int>(kSelectedRow) << cell(ListColumn::UrbStatus) << selected << red;
}

void PacketListViewTest::rowColoursAreDrawn() {
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QColor, background);
    QFETCH(QColor, text);
    const auto capture = OpenCapture();
    QVERIFY(capture);
    PacketListView view(*capture->Doc());
    UseAliasedText(view);
    // 1600 by 400 pixels leave every tested column and all ten rows inside the viewport, so the
    // grabbed image contains each sampled cell.
    view.resize(1600, 400);
    ShowRows(view);
    // The selection is made after the rows exist. SelectRow returns false before the tick.
    QVERIFY(view.SelectRow(kSelectedRow));
    const QImage image = view.viewport()->grab().toImage();

    const QRect rect = view.CellRect(static_cast<std::uint32_t>(row), column);
    const CellSample sample = SampleCell(image, rect);
    QCOMPARE(sample.background, background);
    QVERIFY2(!sample.text.empty(), "no text drawn");
    // Each distinct non-background colour must equal the expected text colour. This only holds
    // because UseAliasedText removed blended edge pixels.
    for (const QRgb colour : sample.text) QCOMPARE(QColor(colour), text);
}

void PacketListViewTest::packetNumbersAreDrawnRightAligned() {
    const auto capture = OpenCapture();
    QVERIFY(capture);
    PacketListView view(*capture->Doc());
    UseAliasedText(view);
    view.resize(1600, 400);
    ShowRows(view);
    const QImage image = view.viewport()->grab().toImage();
    // Row 1 is an odd completion row. Its Packet column holds " 1", which is short enough to show
    // where it is aligned.
    const QRect rect = view.CellRect(1, 0);
    const CellSample sample = SampleCell(image, rect);
    QCOMPARE(CellText(view, 1, ListColumn::Packet), QString(" 1"));
    // Grid lines on the cell's right and bottom edges.
    const QColor grid = image.pixelColor(rect.right(), rect.center().y());
    QVERIFY(grid != sample.background);
    QCOMPARE(image.pixelColor(rect.center().x(), rect.bottom()), grid);
    QCOMPARE(image.pixelColor(rect.right(), rect.top() + 1), grid);
    // One digit at the right end, 2 pixels in from the cell's edge.
    QVERIFY2(sample.leftmostText > rect.right() - QFontMetrics(view.font()).horizontalAdvance("00") - 2,
             qPrintable(QString::number(sample.leftmostText)));
}

void PacketListViewTest::cellTextsAreTheListTexts() {
    const auto capture = OpenCapture();
    QVERIFY(capture);
    document::CTenrecDoc& doc = *capture->Doc();
    PacketListView view(doc);
    ShowRows(view);
    QCOMPARE(view.ItemCount(), kRows);
    // The expected texts come from the shared record formatter in elapsed mode. Any difference
    // between the view's model and that formatter fails here.
    const packet_list::ListTextContext context =
        packet_list::TextContextOf(doc.Info(), packet_list::TimeMode::Elapsed);
    for (std::uint32_t row = 0; row < kRows; ++row) {
        const document::Packet packet = doc.GetPacket(row, document::ViewSlot::Search);
        QVERIFY(packet.Found());
        const auto record = decode::RecordView::FromBytes(packet.record);
        // Every column of every row is compared, not only the spot checks below.
        for (std::size_t c = 0; c < packet_list::kColumnCount; ++c) {
            const auto column = static_cast<ListColumn>(c);
            const std::string expected =
                packet_list::RecordCellText(column, *record, *packet.packetNumber, context);
            QCOMPARE(CellText(view, row, column).toStdString(), expected);
        }
    }
    // Row 5 is the trigger completion that is also marked, hence both prefixes. Row 3's error
    // status is shown with a leading asterisk.
    QCOMPARE(CellText(view, 5, ListColumn::Packet), QString("[T][M] 5"));
    QCOMPARE(CellText(view, 3, ListColumn::UrbStatus), QString("*C0000004H"));
    QCOMPARE(CellText(view, 8, ListColumn::Time), QString("3723.004.005  "));
}

void PacketListViewTest::clockModeRenamesTheTimeColumnWhenRowsAreListed() {
    const int time = static_cast<int>(ListColumn::Time);
    {
        QTemporaryDir folder;
        test_support::QuietSink sink;
        document::CTenrecDoc empty(sink, folder.path().toStdString());
        PacketListView view(empty);
        view.SetTimeMode(packet_list::TimeMode::Clock);
        QCOMPARE(view.TimeMode(), packet_list::TimeMode::Clock);
        QCOMPARE(view.model()->headerData(time, Qt::Horizontal).toString(), QString(" Time "));
    }
    const auto capture = OpenCapture();
    QVERIFY(capture);
    PacketListView view(*capture->Doc());
    ShowRows(view);
    QCOMPARE(CellText(view, 0, ListColumn::Time), QString("0.001.000  "));
    // Spies on the model so the test can count how many header changes the mode switch announces.
    // Exactly one change is expected.
    QSignalSpy header(view.model(), &QAbstractItemModel::headerDataChanged);
    view.SetTimeMode(packet_list::TimeMode::Clock);
    QCOMPARE(view.model()->headerData(time, Qt::Horizontal).toString(), QString("ClockTime"));
    QCOMPARE(header.count(), 1);
    // 23:59:59.900 plus 1 ms.
    QCOMPARE(CellText(view, 0, ListColumn::Time), QString("23:59:59.901.000  "));
    view.SetTimeMode(packet_list::TimeMode::Elapsed);
    QCOMPARE(view.model()->headerData(time, Qt::Horizontal).toString(), QString("Time"));
    QCOMPARE(CellText(view, 0, ListColumn::Time), QString("0.001.000  "));
}

// The view is not told about the mark. The next read of the cell shows it, which shows the model
// reads the record each time rather than keeping a copy of the text.
void PacketListViewTest::markSetInTheRecordShowsAtTheNextPaint() {
    const auto capture = OpenCapture();
    QVERIFY(capture);
    PacketListView view(*capture->Doc());
    ShowRows(view);
    QCOMPARE(CellText(view, 2, ListColumn::Packet), QString(" 2"));
    QVERIFY(capture->Doc()->ToggleMark(2));
    QCOMPARE(CellText(view, 2, ListColumn::Packet), QString("[M] 2"));
    QVERIFY(capture->Doc()->ToggleMark(2));
    QCOMPARE(CellText(view, 2, ListColumn::Packet), QString(" 2"));
}

void PacketListViewTest::selectingARowReportsItsPacket() {
    const auto capture = OpenCapture();
    QVERIFY(capture);
    PacketListView view(*capture->Doc());
    // The signal carries two unsigned values. In this capture a row's packet number equals its
    // row, as the Packet column texts show, so both values are 6 here.
    QSignalSpy selected(&view, &PacketListView::packetSelected);
    QVERIFY(!view.SelectRow(0));  // no rows before the first tick
    ShowRows(view);
    QVERIFY(view.SelectRow(6));
    QCOMPARE(view.SelectedRow(), std::optional<std::uint32_t>(6));
    QCOMPARE(selected.count(), 1);
    QCOMPARE(selected.at(0).at(0).value<std::uint32_t>(), 6u);
    QCOMPARE(selected.at(0).at(1).value<std::uint32_t>(), 6u);
    // A row past the end is refused, and the previous selection stays as it was.
    QVERIFY(!view.SelectRow(kRows));
    QCOMPARE(view.SelectedRow(), std::optional<std::uint32_t>(6));

    // A click selects too.
    view.resize(1200, 400);
    const QRect row2 = view.CellRect(2, 1);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, row2.center());
    QCOMPARE(selected.count(), 2);
    QCOMPARE(selected.at(1).at(0).value<std::uint32_t>(), 2u);

    // While monitoring, SelectRow refuses rows of the document. The flag is cleared again before
    // the capture goes away.
    capture->Doc()->Flags().monitoringRunning = true;
    QVERIFY(!view.SelectRow(1));
    capture->Doc()->Flags().monitoringRunning = false;
}

void PacketListViewTest::rightClickSelectsThenAsksForTheMenu() {
    const auto capture = OpenCapture();
    QVERIFY(capture);
    PacketListView view(*capture->Doc());
    view.resize(1200, 400);
    ShowRows(view);
    QSignalSpy selected(&view, &PacketListView::packetSelected);
    QSignalSpy menu(&view, &PacketListView::contextMenuRequested);
    QSignalSpy mark(&view, &PacketListView::markRequested);
    // The click lands in the middle of row 2, column 3.
    const QPoint at = view.CellRect(2, 3).center();
    QTest::mouseClick(view.viewport(), Qt::RightButton, {}, at);
    // The selection is reported at once, while the menu request comes later, which is why the test
    // waits for it.
    QCOMPARE(selected.count(), 1);  // selected before the menu
    QCOMPARE(view.SelectedRow(), std::optional<std::uint32_t>(2));
    QVERIFY(menu.wait(5000));
    QCOMPARE(menu.count(), 1);
    // The menu position is the click point in global coordinates, not in viewport coordinates.
    QCOMPARE(menu.at(0).at(0).toPoint(), view.viewport()->mapToGlobal(at));
    QCOMPARE(mark.count(), 0);

    // Below the last row there is nothing to click.
    QTest::mouseClick(view.viewport(), Qt::RightButton, {}, QPoint(20, view.viewport()->height() - 2));
    // Waiting twice the double-click interval covers the delay before a pending menu request would
    // be sent.
    QVERIFY(!menu.wait(QApplication::doubleClickInterval() * 2));
    QCOMPARE(view.SelectedRow(), std::optional<std::uint32_t>(2));
}

void PacketListViewTest::rightDoubleClickSelectsThenAsksForAMark() {
    const auto capture = OpenCapture();
    QVERIFY(capture);
    PacketListView view(*capture->Doc());
    view.resize(1200, 400);
    ShowRows(view);
    QSignalSpy menu(&view, &PacketListView::contextMenuRequested);
    QSignalSpy mark(&view, &PacketListView::markRequested);
    const QPoint at = view.CellRect(4, 3).center();
    // Row 4 is the trigger request row. The double-click both selects it and asks to mark it.
    QTest::mouseDClick(view.viewport(), Qt::RightButton, {}, at);
    QCOMPARE(mark.count(), 1);
    QCOMPARE(mark.at(0).at(0).value<std::uint32_t>(), 4u);
    QCOMPARE(view.SelectedRow(), std::optional<std::uint32_t>(4));
    // The double-click replaces the menu of its first click.
    QVERIFY(!menu.wait(QApplication::doubleClickInterval() * 2));
}

void PacketListViewTest::mouseDoesNothingWhileMonitoring() {
    const auto capture = OpenCapture();
    QVERIFY(capture);
    PacketListView view(*capture->Doc());
    view.resize(1200, 400);
    ShowRows(view);
    QVERIFY(view.SelectRow(1));
    // The flag is set after the selection is made, so that row 1 stays selected and every mouse
    // action below can be checked against it.
    capture->Doc()->Flags().monitoringRunning = true;
    QSignalSpy selected(&view, &PacketListView::packetSelected);
    QSignalSpy menu(&view, &PacketListView::contextMenuRequested);
    QSignalSpy mark(&view, &PacketListView::markRequested);
    const QPoint at = view.CellRect(2, 3).center();
    QTest::mouseClick(view.viewport(), Qt::RightButton, {}, at);
    QTest::mouseDClick(view.viewport(), Qt::RightButton, {}, at);
    // Right clicks neither select, mark nor open a menu while monitoring.
    QCOMPARE(view.SelectedRow(), std::optional<std::uint32_t>(1));
    QCOMPARE(mark.count(), 0);
    QVERIFY(!menu.wait(QApplication::doubleClickInterval() * 2));
    // A left click may move the selection, but no packet is shown from it.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(selected.count(), 0);
    capture->Doc()->Flags().monitoringRunning = false;
}

// A damaged record yields empty cells, and the row cannot be selected by call or marked by mouse.
// The rows after it are unaffected.
void PacketListViewTest::rowWithoutRecordShowsNothingAndCannotBeChosen() {
    const auto capture = OpenCapture();
    QVERIFY(capture);
    document::CTenrecDoc& doc = *capture->Doc();
    // Row 6's record loses its signature in the mapped file.
    doc.GetPacket(6, document::ViewSlot::Search).record[0] = 'X';
    PacketListView view(doc);
    view.resize(1200, 400);
    ShowRows(view);
    for (std::size_t c = 0; c < packet_list::kColumnCount; ++c) {
        QCOMPARE(CellText(view, 6, static_cast<ListColumn>(c)), QString());
    }
    QCOMPARE(CellText(view, 7, ListColumn::Packet), QString(" 7"));
    QVERIFY(!view.SelectRow(6));
    QSignalSpy mark(&view, &PacketListView::markRequested);
    QTest::mouseDClick(view.viewport(), Qt::RightButton, {}, view.CellRect(6, 3).center());
    QCOMPARE(mark.count(), 0);
    // Nothing was ever selected, so the refused row leaves the selection empty.
    QCOMPARE(view.SelectedRow(), std::nullopt);
}

namespace {

// A document without a file and a ring the test fills as the engine's reader thread would.
struct LiveFixture {
    // Members are built in declaration order: the folder and the sink must exist before doc, which
    // uses both, and they outlive it because members are destroyed in reverse order.
    QTemporaryDir folder;
    test_support::QuietSink sink;
    document::CTenrecDoc doc{sink, folder.path().toStdString()};
    std::unique_ptr<packet_list::LiveRing> ring = std::make_unique<packet_list::LiveRing>();
    // One completion record is reused for every summary. Since the rows still list " 0", " 1" and
    // so on, the live packet numbers come from how many summaries were added, not from the record.
    ByteVector record = test_support::CompletionRecord(1, BulkUrb(), CountingBytes(4));

    // AddLiveSummary is given this flag on every call. The destructor clears it before the
    // document goes away.
    LiveFixture() { doc.Flags().monitoringRunning = true; }
    ~LiveFixture() { doc.Flags().monitoringRunning = false; }

    // Adds n identical summaries. The return value of each add is discarded.
    void Add(std::uint32_t n) {
        const auto view = decode::RecordView::FromBytes(record);
        for (std::uint32_t i = 0; i < n; ++i)
            static_cast<void>(packet_list::AddLiveSummary(*ring, doc.Flags().monitoringRunning, *view, {}));
    }
};

}  // namespace

void PacketListViewTest::liveRowsFollowTheRingAndShiftOnceItIsFull() {
    LiveFixture live;
    PacketListView view(live.doc);
    view.resize(1200, 400);
    view.show();
    // The view is shown and exposed so that the scroll bar has a real range to follow to its end.
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // The ring is attached before InitialUpdate. Each RefreshTick then reads whatever was added to
    // the ring since the last tick.
    view.SetLiveRing(live.ring.get());
    view.InitialUpdate();
    live.Add(10);
    view.RefreshTick();
    QCOMPARE(view.ItemCount(), 10u);
    QCOMPARE(CellText(view, 9, ListColumn::Packet), QString(" 9"));
    QCOMPARE(CellText(view, 9, ListColumn::ReqComp), QString(" (=>>Comp) "));

    live.Add(1990);
    view.RefreshTick();
    QCOMPARE(view.ItemCount(), 2000u);
    QCOMPARE(CellText(view, 0, ListColumn::Packet), QString(" 0"));
    QCOMPARE(CellText(view, 1999, ListColumn::Packet), QString(" 1999"));
    // After a tick with new rows, the list scrolls to the newest row at the bottom.
    QCOMPARE(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());

    // The ring holds 2000 summaries, so the 2001st drops packet 0: packets 1 to 2000 remain.
    live.Add(1);  // the 2001st
    view.RefreshTick();
    QCOMPARE(view.ItemCount(), 2000u);
    QCOMPARE(CellText(view, 0, ListColumn::Packet), QString(" 1"));
    QCOMPARE(CellText(view, 1999, ListColumn::Packet), QString(" 2000"));

    // Many at once: still the newest 2000, oldest first.
    live.Add(4321);
    view.RefreshTick();
    QCOMPARE(view.ItemCount(), 2000u);
    QCOMPARE(CellText(view, 0, ListColumn::Packet), QString(" 4322"));
    QCOMPARE(CellText(view, 1999, ListColumn::Packet), QString(" 6321"));
}

void PacketListViewTest::pauseFreezesTheLiveRows() {
    LiveFixture live;
    PacketListView view(live.doc);
    view.resize(1200, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.SetLiveRing(live.ring.get());
    view.InitialUpdate();
    live.Add(2000);
    view.RefreshTick();
    // The user scrolls to the top before the pause, and the checks below show the paused tick
    // neither shifts the rows nor moves the scroll bar.
    view.verticalScrollBar()->setValue(0);
    live.doc.Flags().displayPaused = true;
    live.Add(1);
    view.RefreshTick();
    QCOMPARE(view.ItemCount(), 2000u);
    QCOMPARE(CellText(view, 0, ListColumn::Packet), QString(" 0"));
    QCOMPARE(view.verticalScrollBar()->value(), 0);

    live.doc.Flags().displayPaused = false;
    // Once unpaused, a tick catches up with the packet added during the pause, so row 0 becomes
    // packet 1.
    view.RefreshTick();
    QCOMPARE(CellText(view, 0, ListColumn::Packet), QString(" 1"));

    // A ring that fills up during a pause is still read oldest first.
    live.ring->Reset();
    view.InitialUpdate();
    live.doc.Flags().displayPaused = true;
    live.Add(2005);
    view.RefreshTick();
    QCOMPARE(view.ItemCount(), 2000u);
    QCOMPARE(CellText(view, 0, ListColumn::Packet), QString(" 5"));
    // A further add during the same pause leaves row 0 at packet 5.
    live.Add(1);
    view.RefreshTick();
    QCOMPARE(CellText(view, 0, ListColumn::Packet), QString(" 5"));
    live.doc.Flags().displayPaused = false;
}

void PacketListViewTest::busyCursorWhileAnalysing() {
    QTemporaryDir folder;
    test_support::QuietSink sink;
    document::CTenrecDoc doc(sink, folder.path().toStdString());
    PacketListView view(doc);
    // The cursor is only updated at a tick, so each flag change is followed by RefreshTick before
    // the check.
    view.InitialUpdate();
    doc.Flags().analysisRunning = true;
    view.RefreshTick();
    QCOMPARE(view.viewport()->cursor().shape(), Qt::BusyCursor);
    doc.Flags().analysisRunning = false;
    view.RefreshTick();
    QCOMPARE(view.viewport()->cursor().shape(), Qt::ArrowCursor);
}

void PacketListViewTest::initialUpdateEmptiesTheList() {
    const auto capture = OpenCapture();
    QVERIFY(capture);
    PacketListView view(*capture->Doc());
    ShowRows(view);
    QVERIFY(view.SelectRow(2));
    // InitialUpdate clears the item count, the model rows and the selection together. The next
    // tick restores all ten rows from the document.
    view.InitialUpdate();
    QCOMPARE(view.ItemCount(), 0u);
    QCOMPARE(view.model()->rowCount(), 0);
    QCOMPARE(view.SelectedRow(), std::nullopt);
    view.RefreshTick();
    QCOMPARE(view.ItemCount(), kRows);
}

namespace {

// A shown list whose viewport holds a little more than `rows` whole rows.
void ShowRowsHigh(PacketListView& view, int rows) {
    // Repeated twice: the first pass measures the frame, header and scroll bars before resizing,
    // and the second pass measures them again on the resized widget. The extra half row leaves a
    // part row at the bottom, so height / RowHeight is the whole row count.
    view.show();
    for (int pass = 0; pass < 2; ++pass) {
        const int chrome = view.height() - view.viewport()->height();
        view.resize(600, chrome + rows * view.RowHeight() + view.RowHeight() / 2);
    }
}

}  // namespace

void PacketListViewTest::keysMoveTheSelectionAsInAList() {
    const auto capture = OpenCapture();
    QVERIFY(capture);
    PacketListView view(*capture->Doc());
    ShowRowsHigh(view, 4);
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    ShowRows(view);
    // Four whole rows in view, which is the page size the steps below depend on.
    QCOMPARE(view.viewport()->height() / view.RowHeight(), 4);
    QSignalSpy selected(&view, &PacketListView::packetSelected);
    // The first value of the latest packetSelected signal, which is the selected row in this
    // capture.
    auto lastReported = [&] { return selected.last().at(0).value<std::uint32_t>(); };

    struct Step {
        Qt::Key key;
        std::uint32_t row;
        std::uint32_t top;
    };
    // Four whole rows in view: PageDown goes to the page's last row, then on by three.
    const Step steps[] = {
        {Qt::Key_Down, 0, 0},     {Qt::Key_Down, 1, 0}, {Qt::Key_Up, 0, 0},     {Qt::Key_PageDown, 3, 0},
        {Qt::Key_PageDown, 6, 3}, {Qt::Key_Down, 7, 4}, {Qt::Key_PageUp, 4, 4}, {Qt::Key_PageUp, 1, 1},
        {Qt::Key_End, 9, 6},      {Qt::Key_Home, 0, 0},
    };
    int reports = 0;
    for (const Step& step : steps) {
        QTest::keyClick(&view, step.key);
        QCOMPARE(view.SelectedRow(), std::optional<std::uint32_t>(step.row));
        QCOMPARE(view.FocusRow(), std::optional<std::uint32_t>(step.row));
        QCOMPARE(view.TopRow(), step.top);
        // Every step changes the selection, and each change is reported exactly once.
        QCOMPARE(selected.count(), ++reports);
        QCOMPARE(lastReported(), step.row);
    }
    // At the top Up and Home change nothing, and report nothing again.
    QTest::keyClick(&view, Qt::Key_Up);
    QTest::keyClick(&view, Qt::Key_Home);
    QCOMPARE(view.SelectedRow(), std::optional<std::uint32_t>(0));
    QCOMPARE(selected.count(), reports);
    // End scrolls to the end of the scroll range, the last row whole at the bottom.
    QTest::keyClick(&view, Qt::Key_End);
    QCOMPARE(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());
    QVERIFY(view.CellRect(9, 0).bottom() < view.viewport()->height());

    // While monitoring the keys move the selection but show no packet.
    capture->Doc()->Flags().monitoringRunning = true;
    // Up moves the selection from 9 to 8 while monitoring, and the count stays at reports + 1, so
    // no packet is reported.
    QTest::keyClick(&view, Qt::Key_Up);
    QCOMPARE(view.SelectedRow(), std::optional<std::uint32_t>(8));
    QCOMPARE(selected.count(), reports + 1);
    capture->Doc()->Flags().monitoringRunning = false;
}

void PacketListViewTest::controlKeysMoveOnlyTheFocus() {
    const auto capture = OpenCapture();
    QVERIFY(capture);
    PacketListView view(*capture->Doc());
    ShowRowsHigh(view, 4);
    ShowRows(view);
    QVERIFY(view.SelectRow(1));
    QSignalSpy selected(&view, &PacketListView::packetSelected);
    // Control with an arrow moves only the focus row: two presses take it from 1 to 3 while the
    // selection stays on 1.
    QTest::keyClick(&view, Qt::Key_Down, Qt::ControlModifier);
    QTest::keyClick(&view, Qt::Key_Down, Qt::ControlModifier);
    QCOMPARE(view.FocusRow(), std::optional<std::uint32_t>(3));
    QCOMPARE(view.SelectedRow(), std::optional<std::uint32_t>(1));
    QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(view.FocusRow(), std::optional<std::uint32_t>(9));
    // The view scrolls to keep the focus row in view, with 9 as the last whole row of four.
    QCOMPARE(view.TopRow(), 6u);
    QCOMPARE(selected.count(), 0);
    // Control+Space selects the focus row, and that is reported like any other selection.
    QTest::keyClick(&view, Qt::Key_Space, Qt::ControlModifier);
    QCOMPARE(view.SelectedRow(), std::optional<std::uint32_t>(9));
    QCOMPARE(selected.count(), 1);
    // A plain key goes on from the focus.
    QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
    // Control+Home put the focus on 0, so a plain Down selects 1.
    QTest::keyClick(&view, Qt::Key_Down);
    QCOMPARE(view.SelectedRow(), std::optional<std::uint32_t>(1));
    // Keys the list does not use are left to the window.
    QKeyEvent other(QEvent::KeyPress, Qt::Key_F3, Qt::NoModifier);
    QApplication::sendEvent(&view, &other);
    // An unaccepted key event is passed on to the parent widgets, which is how F3 reaches the
    // window.
    QVERIFY(!other.isAccepted());
}

void PacketListViewTest::focusRowIsFramedWhileTheListHasFocus() {
    const auto capture = OpenCapture();
    QVERIFY(capture);
    PacketListView view(*capture->Doc());
    ShowRowsHigh(view, 4);
    ShowRows(view);
    view.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&view));
    view.setFocus();
    QVERIFY(view.hasFocus());
    // The focus cue shows once the keyboard has been used in the window.
    view.window()->setAttribute(Qt::WA_KeyboardFocusChange);
    QVERIFY(view.SelectRow(9));
    // Row 9 stays selected while the focus moves to row 8, so a frame on the selected row can be
    // told apart from one on the focus row.
    QTest::keyClick(&view, Qt::Key_Up, Qt::ControlModifier);
    const QImage focused = view.viewport()->grab().toImage();
    view.clearFocus();
    const QImage unfocused = view.viewport()->grab().toImage();
    auto rowDiffers = [&](std::uint32_t row) {
        // The whole row across all twelve columns, clipped to the viewport so no pixel outside the
        // grabbed images is read.
        const QRect rect = view.CellRect(row, 0).united(view.CellRect(row, 11)) & view.viewport()->rect();
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                if (focused.pixel(x, y) != unfocused.pixel(x, y)) return true;
        return false;
    };
    // Only the focus row differs between the two images. The selected row 9 and its neighbour 7
    // are drawn the same with or without focus.
    QVERIFY(rowDiffers(8));
    QVERIFY(!rowDiffers(7));
    QVERIFY(!rowDiffers(9));
}

void PacketListViewTest::dragMovesTheSelection() {
    const auto capture = OpenCapture();
    QVERIFY(capture);
    PacketListView view(*capture->Doc());
    ShowRowsHigh(view, 4);
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    ShowRows(view);
    QSignalSpy selected(&view, &PacketListView::packetSelected);
    // Builds the move event by hand so that it carries the held buttons.
    auto move = [&](const QPoint& to, Qt::MouseButtons buttons) {
        QMouseEvent event(QEvent::MouseMove, to, view.viewport()->mapToGlobal(to), Qt::NoButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &event);
    };
    view.verticalScrollBar()->setValue(0);
    // The press on row 1 selects and reports it.
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, view.CellRect(1, 2).center());
    move(view.CellRect(3, 2).center(), Qt::LeftButton);
    QCOMPARE(view.SelectedRow(), std::optional<std::uint32_t>(3));
    // Below the viewport the selection moves on a row and the list follows.
    move(QPoint(20, view.viewport()->height() + 5), Qt::LeftButton);
    // With top 0 and four whole rows, a move below the viewport selects 4 and scrolls by one row
    // so that it is visible.
    QCOMPARE(view.SelectedRow(), std::optional<std::uint32_t>(4));
    QCOMPARE(view.TopRow(), 1u);
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, QPoint(20, view.viewport()->height() + 5));
    // Three reports: the press on row 1, then rows 3 and 4 during the drag.
    QCOMPARE(selected.count(), 3);
    // Once released, moving the mouse selects nothing.
    move(view.CellRect(2, 2).center(), Qt::NoButton);
    QCOMPARE(view.SelectedRow(), std::optional<std::uint32_t>(4));
    // A click right of the last column is on no row.
    for (int column = 0; column < 12; ++column) view.horizontalHeader()->resizeSection(column, 20);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(view.viewport()->width() - 2, 5));
    QCOMPARE(view.SelectedRow(), std::optional<std::uint32_t>(4));
}

void PacketListViewTest::columnsResizeAndScrollSideways() {
    const auto capture = OpenCapture();
    QVERIFY(capture);
    PacketListView view(*capture->Doc());
    UseAliasedText(view);
    ShowRowsHigh(view, 6);
    ShowRows(view);
    QHeaderView& header = *view.horizontalHeader();
    // Column 1 starts where column 0 ends, with no gap.
    QCOMPARE(view.CellRect(0, 1).left(), header.sectionSize(0));
    header.resizeSection(0, 100);
    QCOMPARE(view.CellRect(0, 1).left(), 100);
    // The sideways range is the header's total length minus the viewport width.
    QCOMPARE(view.horizontalScrollBar()->maximum(), header.length() - view.viewport()->width());
    view.horizontalScrollBar()->setValue(30);
    QCOMPARE(header.offset(), 30);
    // Cell rectangles are in viewport coordinates, so the header offset of 30 moves column 0's
    // left edge to -30.
    QCOMPARE(view.CellRect(0, 0).left(), -30);
    // The grid follows the columns: a line at the right edge of the widened column 0.
    const QImage image = view.viewport()->grab().toImage();
    // The row below the top row is used, away from the header and the viewport's top edge.
    const QRect cell = view.CellRect(view.TopRow() + 1, 0);
    const QColor grid = image.pixelColor(cell.right(), cell.center().y());
    // 40 pixels inside the widened column is background, so the colour read at the right edge is a
    // line drawn there and not the cell's fill.
    QVERIFY(grid != image.pixelColor(cell.right() - 40, cell.top() + 1));
    QCOMPARE(image.pixelColor(cell.center().x(), cell.bottom()), grid);
}

void PacketListViewTest::tenMillionRowsScrollRowByRow() {
    // Rows without records, ten million of them: the list keeps nothing per row, and its
    // scroll bar counts rows.
    constexpr std::uint32_t kMany = 10'000'000;
    QTemporaryDir folder;
    test_support::QuietSink sink;
    document::CTenrecDoc doc(sink, folder.path().toStdString());
    PacketListView view(doc);
    // Twenty whole rows in view. Those are the 20 in the scroll bar's maximum and page step below.
    ShowRowsHigh(view, 20);
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // The item count is set on the model directly. The document has no file, so every row is
    // without a record.
    view.model()->SetItemCount(kMany);
    QCOMPARE(view.ItemCount(), kMany);
    QScrollBar& bar = *view.verticalScrollBar();
    QCOMPARE(bar.minimum(), 0);
    // The range counts rows, so the maximum is the count minus one page: 10'000'000 - 20.
    QCOMPARE(bar.maximum(), static_cast<int>(kMany - 20));
    QCOMPARE(bar.pageStep(), 20);
    QCOMPARE(bar.singleStep(), 1);

    bar.setValue(5'000'000);
    QCOMPARE(view.TopRow(), 5'000'000u);
    QCOMPARE(view.CellRect(5'000'000, 0).top(), 0);
    // One pixel below the first row's bottom edge is in the second row in view.
    QCOMPARE(view.RowAt(QPoint(5, view.RowHeight() + 1)), std::optional<std::uint32_t>(5'000'001));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.CellRect(5'000'003, 4).center());
    QCOMPARE(view.SelectedRow(), std::optional<std::uint32_t>(5'000'003));

    // The wheel scrolls by rows: three a notch.
    const QPoint at = view.viewport()->rect().center();
    // A delta of -120 is one notch scrolled down. It moves the top row by the application's wheel
    // scroll lines.
    QWheelEvent wheel(at, view.viewport()->mapToGlobal(at), {}, QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.viewport(), &wheel);
    QCOMPARE(view.TopRow(), 5'000'000u + static_cast<std::uint32_t>(QApplication::wheelScrollLines()));

    QTest::keyClick(&view, Qt::Key_End);
    QCOMPARE(view.SelectedRow(), std::optional<std::uint32_t>(kMany - 1));
    QCOMPARE(bar.value(), bar.maximum());
    // At the end, the last row is the 20th row in view, 19 row heights from the top.
    QCOMPARE(view.CellRect(kMany - 1, 0).top(), 19 * view.RowHeight());
    QTest::keyClick(&view, Qt::Key_PageUp);
    // PageUp from the page's last row selects the page's first row, kMany - 20, as with 7 to 4 in
    // keysMoveTheSelectionAsInAList.
    QCOMPARE(view.SelectedRow(), std::optional<std::uint32_t>(kMany - 20));
    QTest::keyClick(&view, Qt::Key_Home);
    QCOMPARE(bar.value(), 0);
    // Drawing a page looks at the rows in view only.
    const QImage image = view.viewport()->grab().toImage();
    QVERIFY(!image.isNull());
    // Shrinking the count resets the range to 30 - 20 = 10. Row 0, selected by Home, is still
    // inside the new count and stays selected.
    view.model()->SetItemCount(30);
    QCOMPARE(bar.maximum(), 10);
    QCOMPARE(view.SelectedRow(), std::optional<std::uint32_t>(0));
}

}  // namespace tenrec::ui

// Generates main, which creates the application object the widgets need and runs every private
// slot in turn.
QTEST_MAIN(tenrec::ui::PacketListViewTest)
#include "packet_list_view_test.moc"
