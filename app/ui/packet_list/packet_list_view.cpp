/*
 * A custom-painted packet list: a scroll area whose vertical scroll bar counts rows and whose
 * horizontal scroll bar counts pixels, with a QHeaderView laid in the viewport's top margin that
 * gives every column's position and width. Cells are painted row by row through the delegate from
 * the model, and grid lines and the focus frame are drawn over them. A 100 ms timer reads the
 * document's flags into DecideLiveViewTick and applies its decision: a new row count, a snapshot
 * taken or dropped, a row scrolled into view. Selection and focus are separate optional rows that
 * are forgotten once the row count falls below them. A right click opens the context menu after
 * the double-click interval, unless a right double-click marks the row first.
 */
#include "app/ui/packet_list/packet_list_view.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QString>
#include <QStyleOptionFocusRect>
#include <QStyleOptionViewItem>
#include <algorithm>
#include <limits>

#include "app/decode/urb_names.h"
#include "app/frame/live_view_tick.h"
#include "app/packet_list/list_columns.h"
#include "app/ui/packet_list/list_font.h"
#include "app/ui/packet_list/packet_list_model.h"
#include "app/ui/packet_list/packet_row_delegate.h"

namespace tenrec::ui {
namespace {

// Period of the poll that may change the row count; each tick also refreshes the busy cursor.
constexpr int kRefreshPeriodMs = 100;
constexpr int kMinimumColumnWidth = 4;
// The columns whose texts have a fixed form are as wide as their widest text: the width their
// titles give cut that text on every row ("0..." for every time, "80:06:00:0..." for every
// setup packet, "Interrupt (..." for every interrupt endpoint). Elapsed times are narrower
// than a clock time below 100 000 s.
constexpr char kWidestTimeText[] = "00:00:00.000.000  ";
constexpr char kWidestSetupText[] = "* 00:00:00:00:00:00:00:00*";
constexpr char kWidestDirectionText[] = " (Data out complete)";
constexpr char kWidestEndpointText[] = "Isochronous OUT (00H)";

// The longest function name as the cell shows it, " %s ".
QString WidestUrbFunctionText() {
    // The longest name by character count, starting from the name shown for a code the table
    // lacks, so that name fits too.
    std::string_view longest = decode::kUnknownUrbFunctionName;
    for (const std::string_view name : decode::UrbFunctionNames) {
        if (name.size() > longest.size()) longest = name;
    }
    // The spaces match the cell's " %s " form, so the measure equals the drawn text.
    return QLatin1Char(' ') + QString::fromLatin1(longest.data(), static_cast<qsizetype>(longest.size())) +
           QLatin1Char(' ');
}

/// The widest text column `column` shows, when its texts have a fixed form; empty otherwise.
QString WidestCellText(packet_list::ListColumn column) {
    // Every enumerator has a case; the return after the switch covers a value outside the
    // enumeration, such as an index cast from a column number.
    switch (column) {
        case packet_list::ListColumn::Time:
            return QString::fromLatin1(kWidestTimeText);
        case packet_list::ListColumn::UrbFunction:
            return WidestUrbFunctionText();
        case packet_list::ListColumn::SetupPkt:
            return QString::fromLatin1(kWidestSetupText);
        case packet_list::ListColumn::XferInOut:
            return QString::fromLatin1(kWidestDirectionText);
        case packet_list::ListColumn::Endpoint:
            return QString::fromLatin1(kWidestEndpointText);
        case packet_list::ListColumn::Packet:
        case packet_list::ListColumn::SeqNo:
        case packet_list::ListColumn::ReqComp:
        case packet_list::ListColumn::UrbStatus:
        case packet_list::ListColumn::XferCount:
        case packet_list::ListColumn::XferData:
        // These columns are sized by their title and padding alone.
        case packet_list::ListColumn::Comment:
            return {};
    }
    return {};
}
// A scroll range that settles the viewport may hide or show a scroll bar, which changes the
// viewport again; two more passes settle any such flip.
constexpr int kRangePasses = 3;

// Half the int range leaves room to add a position or a height afterwards without overflow; a row
// billions of rows below the top gets a y far below the viewport instead of wrapping round.
int ClampToInt(std::int64_t value) {
    return static_cast<int>(std::clamp<std::int64_t>(value, std::numeric_limits<int>::min() / 2,
                                                     std::numeric_limits<int>::max() / 2));
}

}  // namespace

PacketListView::PacketListView(document::CTenrecDoc& doc, QWidget* parent)
    : QAbstractScrollArea(parent),
      m_doc(doc),
      m_model(new PacketListModel(doc, this)),
      m_delegate(new PacketRowDelegate(*m_model, this)),
      m_header(new QHeaderView(Qt::Horizontal, this)) {
    // The row height comes from the list font, so the font has to be set first; changeEvent
    // recomputes the height on a later font change.
    setFont(PacketListFont(font()));
    m_rowHeight = PacketListRowHeight(font());
    setFocusPolicy(Qt::StrongFocus);
    // Rows paint every pixel of their cells; paintEvent fills only what lies beyond them.
    viewport()->setBackgroundRole(QPalette::Base);
    // With autofill on, Qt would clear the whole viewport before every paint, only for the rows to
    // cover it again.
    viewport()->setAutoFillBackground(false);

    // The header takes its section count and titles from the model, so its sections follow
    // columnCount and headerData.
    m_header->setModel(m_model);
    m_header->setFocusPolicy(Qt::NoFocus);
    m_header->setSectionsClickable(false);
    // Sections keep their logical order: PaintRows and PaintGrid walk columns as the range from
    // logicalIndexAt(left) to logicalIndexAt(right), which holds only while visual and logical
    // order agree.
    m_header->setSectionsMovable(false);
    m_header->setHighlightSections(false);
    m_header->setSortIndicatorShown(false);
    m_header->setStretchLastSection(false);
    m_header->setSectionResizeMode(QHeaderView::Interactive);
    // The initial widths are text widths, some narrower than the header's default minimum
    // (the widest glyph of a CJK face).
    m_header->setMinimumSectionSize(kMinimumColumnWidth);
    // Needs the sections created by setModel above and the font set before it.
    SizeColumns();
    // A resized column changes the header's length, so the horizontal range and the x of every
    // cell to its right change with it.
    connect(m_header, &QHeaderView::sectionResized, this, [this] {
        UpdateGeometries();
        viewport()->update();
    });
    connect(m_header, &QHeaderView::sectionCountChanged, this, [this] {
        UpdateGeometries();
        viewport()->update();
    });
    connect(m_header, &QHeaderView::geometriesChanged, this, &PacketListView::UpdateGeometries);
    // Any row-count change the model announces trims selection and focus and refits the vertical
    // range.
    connect(m_model, &QAbstractItemModel::modelReset, this, &PacketListView::FollowRowCount);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &PacketListView::FollowRowCount);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &PacketListView::FollowRowCount);

    // The timer is only configured here; InitialUpdate starts it.
    m_refreshTimer.setInterval(kRefreshPeriodMs);
    connect(&m_refreshTimer, &QTimer::timeout, this, &PacketListView::RefreshTick);
    // The delay lets a right double-click stop the menu; monitoring is checked again on timeout
    // because it may have started meanwhile.
    m_contextMenuTimer.setSingleShot(true);
    connect(&m_contextMenuTimer, &QTimer::timeout, this, [this] {
        if (!Monitoring()) emit contextMenuRequested(m_contextMenuPos);
    });
    // Sets the header margin and scroll ranges before the first show.
    UpdateGeometries();
}

PacketListView::~PacketListView() {
    // The children outlive this class's part of the object; what they send while the widget
    // base hides and deletes them must not reach it.
    disconnect(m_header, nullptr, this, nullptr);
    disconnect(m_model, nullptr, this, nullptr);
}

// Each column gets the wider of its title plus padding and its widest fixed-form text, in the
// current font. changeEvent does not call this, so a font change keeps these widths.
void PacketListView::SizeColumns() {
    const QFontMetrics metrics(font());
    // Header section i is kColumns[i], and the cast to ListColumn relies on the enumeration
    // following the same order.
    for (std::size_t i = 0; i < packet_list::kColumnCount; ++i) {
        const packet_list::ColumnSpec& spec = packet_list::kColumns[i];
        const QString measured =
            QString::fromLatin1(spec.title.data(), static_cast<qsizetype>(spec.title.size())) +
            QString::fromLatin1(spec.widthPadding.data(), static_cast<qsizetype>(spec.widthPadding.size()));
        const int width =
            std::max(metrics.horizontalAdvance(measured),
                     metrics.horizontalAdvance(WidestCellText(static_cast<packet_list::ListColumn>(i))));
        // The text is drawn inset from both edges: without those pixels a text as wide as the
        // measure (an endpoint "Bulk OUT (02H)") would be cut.
        m_header->resizeSection(static_cast<int>(i), width + 2 * kCellTextInset);
    }
}

// Stops both timers so no tick or pending menu acts on rows that are going away, empties the model
// and its snapshot, and starts polling again; the first call is also what starts the poll.
void PacketListView::InitialUpdate() {
    m_refreshTimer.stop();
    m_contextMenuTimer.stop();
    m_model->Reset();
    viewport()->update();
    m_refreshTimer.start();
}

// The view keeps the ring too, because RefreshTick reads its fill count directly.
void PacketListView::SetLiveRing(const packet_list::LiveRing* ring) {
    m_ring = ring;
    m_model->SetLiveRing(ring);
    viewport()->update();
}

// The mode is always stored, so formatting follows it; the column is retitled only when the
// document already has rows.
void PacketListView::SetTimeMode(packet_list::TimeMode mode) {
    m_model->SetTimeMode(mode);
    if (m_doc.RowCount() > 0) {
        m_model->SetTimeTitle(mode == packet_list::TimeMode::Clock ? packet_list::kClockTimeTitle
                                                                   : packet_list::kElapsedTimeTitle);
    }
    viewport()->update();
}

packet_list::TimeMode PacketListView::TimeMode() const noexcept { return m_model->TimeMode(); }

std::uint32_t PacketListView::ItemCount() const noexcept { return m_model->ItemCount(); }

std::optional<std::uint32_t> PacketListView::SelectedRow() const { return m_selected; }

// Returns false and changes nothing while monitoring, past the end, or for a row with no record.
// Otherwise the row is selected, with packetSelected emitted when its record carries a packet
// number, and scrolled into view.
bool PacketListView::SelectRow(std::uint32_t row) {
    if (Monitoring() || row >= ItemCount() || !HasRecord(row)) return false;
    Select(row);
    EnsureVisible(row);
    return true;
}

// Moving the generation on makes every cached row stale, so the repaint formats each visible row
// anew even though the count is unchanged.
void PacketListView::RedrawRows() {
    m_model->Invalidate();
    viewport()->update();
}

// The vertical scroll value is the index of the first visible row.
std::uint32_t PacketListView::TopRow() const {
    return static_cast<std::uint32_t>(std::max(verticalScrollBar()->value(), 0));
}

// Viewport coordinates: y is negative for a row above the top, and an unknown column gives an
// empty rect.
QRect PacketListView::CellRect(std::uint32_t row, int column) const {
    if (column < 0 || column >= m_header->count()) return {};
    const std::int64_t y =
        (static_cast<std::int64_t>(row) - static_cast<std::int64_t>(TopRow())) * m_rowHeight;
    return {m_header->sectionViewportPosition(column), ClampToInt(y), m_header->sectionSize(column),
            m_rowHeight};
}

// Point to row: e.g. row height 20, top 100 and y 45 give row 102. Points outside the viewport's
// height, right of the last column or below the last row give nullopt. The 64-bit sum keeps a top
// near the maximum from wrapping.
std::optional<std::uint32_t> PacketListView::RowAt(const QPoint& pos) const {
    if (pos.y() < 0 || pos.y() >= viewport()->height() || m_header->logicalIndexAt(pos.x()) < 0) {
        return std::nullopt;
    }
    const std::uint64_t row = std::uint64_t{TopRow()} + static_cast<std::uint64_t>(pos.y() / m_rowHeight);
    if (row >= ItemCount()) return std::nullopt;
    return static_cast<std::uint32_t>(row);
}

// Read from the document's shared flags on every call, so each check sees the current state.
bool PacketListView::Monitoring() const noexcept {
    return m_doc.Flags().monitoringRunning.load(std::memory_order_acquire);
}

// A row within the count can lack a record; Found() tells.
bool PacketListView::HasRecord(std::uint32_t row) {
    return m_doc.GetPacket(row, document::ViewSlot::Selection).Found();
}

std::optional<std::uint32_t> PacketListView::RecordRowAt(const QPoint& pos) {
    const std::optional<std::uint32_t> row = RowAt(pos);
    if (!row || !HasRecord(*row)) return std::nullopt;
    return row;
}

// Focus always moves with the selection and both rows are repainted. Reselecting the selected row
// stops early with no signal. packetSelected is emitted only when not monitoring, within the
// count, and for a found record with a packet number; otherwise the selection still moves, but
// silently.
void PacketListView::Select(std::uint32_t row) {
    if (m_focus && *m_focus != row) UpdateRow(*m_focus);
    m_focus = row;
    UpdateRow(row);
    if (m_selected == row) return;
    if (m_selected) UpdateRow(*m_selected);
    m_selected = row;
    if (Monitoring() || row >= ItemCount()) return;
    const document::Packet packet = m_doc.GetPacket(row, document::ViewSlot::Selection);
    if (!packet.Found() || !packet.packetNumber) return;
    emit packetSelected(row, *packet.packetNumber);
}

// e.g. if the count drops to 10 with row 12 selected, the selection is cleared without a signal.
void PacketListView::FollowRowCount() {
    const std::uint32_t count = ItemCount();
    if (m_selected && *m_selected >= count) m_selected.reset();
    if (m_focus && *m_focus >= count) m_focus.reset();
    UpdateScrollRanges();
}

// Whole rows that fit, at least 1, so a viewport shorter than one row still pages by a row.
std::uint32_t PacketListView::PageRows() const {
    return static_cast<std::uint32_t>(std::max(viewport()->height() / m_rowHeight, 1));
}

// Scrolls the least possible: e.g. top 50, page 20, row 75 sets the value to 56, showing 56 to 75
// with the row last.
void PacketListView::EnsureVisible(std::uint32_t row) {
    const std::uint32_t top = TopRow();
    const std::uint32_t page = PageRows();
    if (row < top) {
        verticalScrollBar()->setValue(static_cast<int>(row));
    } else if (row - top >= page) {
        verticalScrollBar()->setValue(static_cast<int>(row - page + 1));
    }
}

// Repaints only the row's strip. The comparison lets row top + page, the partly visible row under
// the last whole row, through as well.
void PacketListView::UpdateRow(std::uint32_t row) {
    const std::uint32_t top = TopRow();
    if (row < top || row - top > PageRows()) return;
    viewport()->update(0, static_cast<int>(row - top) * m_rowHeight, viewport()->width(), m_rowHeight);
}

// setViewportMargins and setGeometry can emit geometriesChanged or resize the viewport, which
// leads back here; the flag stops that loop while the ranges are still refitted. The header sits
// in the margin just above the viewport and is as wide as it.
void PacketListView::UpdateGeometries() {
    if (!m_inGeometries) {
        m_inGeometries = true;
        const int headerHeight = m_header->isHidden() ? 0 : m_header->sizeHint().height();
        setViewportMargins(0, headerHeight, 0, 0);
        const QRect port = viewport()->geometry();
        m_header->setGeometry(port.left(), port.top() - headerHeight, port.width(), headerHeight);
        m_inGeometries = false;
    }
    UpdateScrollRanges();
}

// setRange can show or hide a scroll bar, resize the viewport and come back here through
// resizeEvent; the flag stops that reentry. Vertical is in rows, e.g. 1000 rows with a page of 25
// gives 0 to 975, so the last page is full. Horizontal is in pixels: header length minus viewport
// width.
void PacketListView::UpdateScrollRanges() {
    if (m_inRanges) return;
    m_inRanges = true;
    for (int pass = 0; pass < kRangePasses; ++pass) {
        const QSize size = viewport()->size();
        const std::uint32_t count = ItemCount();
        const std::uint32_t page = PageRows();
        QScrollBar* rows = verticalScrollBar();
        rows->setSingleStep(1);
        rows->setPageStep(static_cast<int>(page));
        rows->setRange(0, count > page ? static_cast<int>(count - page) : 0);
        QScrollBar* pixels = horizontalScrollBar();
        pixels->setSingleStep(std::max(fontMetrics().averageCharWidth() * 2, 1));
        pixels->setPageStep(std::max(size.width(), 1));
        pixels->setRange(0, std::max(m_header->length() - size.width(), 0));
        // Stop once a pass leaves the viewport's size unchanged.
        if (viewport()->size() == size) break;
    }
    m_inRanges = false;
}

// Touches the cursor only when the state flips, not on every tick.
void PacketListView::UpdateCursor(bool analysing) {
    if (analysing == m_busyCursor) return;
    m_busyCursor = analysing;
    if (analysing) {
        viewport()->setCursor(Qt::BusyCursor);
    } else {
        viewport()->unsetCursor();
    }
}

// Each tick copies the flags and counts into LiveViewState, then applies the decision in order:
// snapshot taken or dropped, count changed, last row redrawn, row shown, and a full repaint after
// a snapshot.
void PacketListView::RefreshTick() {
    document::ApplicationFlags& flags = m_doc.Flags();
    const bool monitoring = Monitoring();
    const bool analysing = flags.analysisRunning.load(std::memory_order_acquire);
    UpdateCursor(analysing);

    frame::LiveViewState state;
    state.analysisRunning = analysing;
    state.monitoring = monitoring;
    state.displayPaused = flags.displayPaused.load(std::memory_order_acquire);
    // The fill count is read only while monitoring with a ring set.
    state.ringFillCount = monitoring && m_ring != nullptr ? m_ring->FillCount() : 0;
    state.listedCount = m_doc.RowCount();
    state.itemCount = ItemCount();
    state.hasSnapshot = m_model->HasSnapshot();
    const frame::LiveViewTick tick = frame::DecideLiveViewTick(state);

    const std::uint32_t previousCount = ItemCount();
    if (tick.takeSnapshot) m_model->TakeSnapshot();
    if (tick.dropSnapshot) m_model->DropSnapshot();
    if (tick.itemCount) {
        m_model->SetItemCount(*tick.itemCount);
        // Only the rows that came or went are drawn again.
        const std::uint32_t changed = std::min(previousCount, ItemCount());
        const std::uint32_t top = TopRow();
        const int y = changed > top ? ClampToInt(std::int64_t{changed - top} * m_rowHeight) : 0;
        if (y < viewport()->height()) viewport()->update(0, y, viewport()->width(), viewport()->height() - y);
    }
    // A tick that takes a snapshot is skipped, because it repaints the whole viewport at its end.
    if (monitoring && tick.itemCount && !tick.takeSnapshot && previousCount > 0) {
        // The last row drawn may have been read while the reader thread was writing it.
        m_model->Invalidate();
        UpdateRow(previousCount - 1);
    }
    if (tick.rowToShow) EnsureVisible(*tick.rowToShow);
    if (tick.takeSnapshot) viewport()->update();
}

// cells spans the rows that exist, its right edge being the last column's; its height is capped at
// one row past the viewport so a huge count cannot overflow. What the region holds outside it is
// filled with the background brush.
void PacketListView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const std::uint32_t count = ItemCount();
    const std::uint32_t top = TopRow();
    const std::int64_t rowsShown = count > top ? std::int64_t{count - top} : 0;
    const QRect cells(0, 0, m_header->length() - m_header->offset(),
                      ClampToInt(std::min<std::int64_t>(rowsShown * m_rowHeight,
                                                        std::int64_t{viewport()->height()} + m_rowHeight)));
    const QRegion beyond = event->region() - cells;
    if (!beyond.isEmpty()) {
        const QBrush window = viewport()->palette().brush(viewport()->backgroundRole());
        for (const QRect& rect : beyond) painter.fillRect(rect, window);
    }
    // Rows are painted over the region's bounding rect, so separate strips also repaint the rows
    // between them.
    const QRect area = event->region().boundingRect() & cells;
    if (!area.isEmpty()) PaintRows(painter, area);
    PaintFocus(painter);
}

// Bottom is inclusive: e.g. top 10, row height 20 and area y 30 to 69 paint rows 11 to 13.
// BeginPaint and EndPaint bracket the loop so the model looks up each row's record once for all
// its cells.
void PacketListView::PaintRows(QPainter& painter, const QRect& area) {
    const std::uint32_t top = TopRow();
    const std::uint32_t firstRow = top + static_cast<std::uint32_t>(area.top() / m_rowHeight);
    const std::uint32_t endRow =
        std::min(ItemCount(), top + static_cast<std::uint32_t>(area.bottom() / m_rowHeight) + 1);
    const int lastColumn = m_header->count() - 1;
    if (firstRow >= endRow || lastColumn < 0) return;
    // logicalIndexAt gives -1 past the last column, so a right edge there paints through the last
    // column.
    const int firstColumn = std::max(m_header->logicalIndexAt(area.left()), 0);
    const int right = m_header->logicalIndexAt(area.right());
    const int endColumn = right < 0 ? lastColumn : right;

    QStyleOptionViewItem option;
    option.initFrom(this);
    option.font = font();
    option.widget = this;
    // The selected state is stripped from the base and set again only on the selected row.
    const QStyle::State unselected = option.state & ~QStyle::State_Selected;
    m_model->BeginPaint();
    for (std::uint32_t row = firstRow; row < endRow; ++row) {
        const int y = static_cast<int>(row - top) * m_rowHeight;
        option.state = m_selected == row ? unselected | QStyle::State_Selected : unselected;
        for (int column = firstColumn; column <= endColumn; ++column) {
            const int width = m_header->sectionSize(column);
            // Hidden, zero-width sections are skipped.
            if (width <= 0) continue;
            option.rect = QRect(m_header->sectionViewportPosition(column), y, width, m_rowHeight);
            m_delegate->paint(&painter, option, m_model->index(static_cast<int>(row), column));
        }
    }
    m_model->EndPaint();
    PaintGrid(painter, area, firstRow, endRow);
}

// Lines go on the bottom pixel of each row and the right pixel of each column, over the delegate's
// cells, in the style's grid colour, and only within area.
void PacketListView::PaintGrid(QPainter& painter, const QRect& area, std::uint32_t firstRow,
                               std::uint32_t endRow) {
    QStyleOptionViewItem option;
    option.initFrom(this);
    const QColor colour = QColor::fromRgba(
        static_cast<QRgb>(style()->styleHint(QStyle::SH_Table_GridLineColor, &option, this)));
    const std::uint32_t top = TopRow();
    for (std::uint32_t row = firstRow; row < endRow; ++row) {
        const int y = static_cast<int>(row - top + 1) * m_rowHeight - 1;
        painter.fillRect(QRect(area.left(), y, area.width(), 1), colour);
    }
    const int lastColumn = m_header->count() - 1;
    const int firstColumn = std::max(m_header->logicalIndexAt(area.left()), 0);
    const int right = m_header->logicalIndexAt(area.right());
    const int endColumn = right < 0 ? lastColumn : right;
    for (int column = firstColumn; column <= endColumn; ++column) {
        const int x = m_header->sectionViewportPosition(column) + m_header->sectionSize(column) - 1;
        painter.fillRect(QRect(x, area.top(), 1, area.height()), colour);
    }
}

// The frame spans every column of the focus row, starting at minus the header offset so it scrolls
// sideways with the cells; it is one pixel short of the row so the grid line stays visible. It is
// drawn only while the widget has keyboard focus.
void PacketListView::PaintFocus(QPainter& painter) {
    if (!m_focus || !hasFocus()) return;
    const std::uint32_t top = TopRow();
    if (*m_focus < top || *m_focus - top > PageRows()) return;
    QStyleOptionFocusRect option;
    option.initFrom(this);
    const int y = static_cast<int>(*m_focus - top) * m_rowHeight;
    option.rect = QRect(-m_header->offset(), y, m_header->length(), m_rowHeight - 1);
    option.backgroundColor = palette().color(QPalette::Base);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
}

// After the base class has resized the viewport, the header and the ranges are refitted.
void PacketListView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateGeometries();
}

// Column widths stay; only the row height and what hangs on it follow the font.
void PacketListView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() != QEvent::FontChange) return;
    m_rowHeight = PacketListRowHeight(font());
    UpdateGeometries();
    viewport()->update();
}

// The rows are read from the scroll value at paint time, so a scroll repaints the whole viewport
// rather than moving pixels; the header follows the horizontal value.
void PacketListView::scrollContentsBy(int dx, int /*dy*/) {
    if (dx != 0) m_header->setOffset(horizontalScrollBar()->value());
    viewport()->update();
}

void PacketListView::keyPressEvent(QKeyEvent* event) {
    const bool control = (event->modifiers() & Qt::ControlModifier) != 0;
    const int key = event->key();
    if (control && key == Qt::Key_Space) {
        // As in a list control: Ctrl moves the focus alone, Ctrl+Space selects it.
        if (m_focus) Select(*m_focus);
        event->accept();
        return;
    }
    const bool navigation = key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp ||
                            key == Qt::Key_PageDown || key == Qt::Key_Home || key == Qt::Key_End;
    if (!navigation) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
    const std::uint32_t count = ItemCount();
    if (count == 0) return;
    const std::uint32_t last = count - 1;
    // Clamped so bottom stays valid when the scroll value lies past the count.
    const std::uint32_t top = std::min(TopRow(), last);
    const std::uint32_t page = PageRows();
    const std::uint32_t bottom = std::min(last, top + page - 1);
    // PageUp/PageDown go to the edge of the page first, then a page on keeping one row.
    const std::uint32_t step = std::max<std::uint32_t>(page - 1, 1);
    const std::uint32_t from = m_focus.value_or(top);
    std::uint32_t target = from;
    switch (key) {
        case Qt::Key_Up:
            // With no focus, Up and Down both go to row 0.
            target = !m_focus ? 0 : (from > 0 ? from - 1 : 0);
            break;
        case Qt::Key_Down:
            target = !m_focus ? 0 : std::min(from + 1, last);
            break;
        case Qt::Key_PageUp:
            // e.g. top 100, bottom 119, step 19: PageUp from 110 goes to 100, then to 81; PageDown
            // from 110 goes to 119, then to 138.
            target = from > top && from <= bottom ? top : (from > step ? from - step : 0);
            break;
        case Qt::Key_PageDown:
            target = from >= top && from < bottom ? bottom : std::min(last, from + step);
            break;
        case Qt::Key_Home:
            target = 0;
            break;
        case Qt::Key_End:
            target = last;
            break;
        default:
            break;
    }
    target = std::min(target, last);
    // With Ctrl, only the focus moves; the selection stays.
    if (control) {
        if (m_focus) UpdateRow(*m_focus);
        m_focus = target;
        UpdateRow(target);
    } else {
        Select(target);
    }
    EnsureVisible(target);
}

// A left press selects any row under the pointer, with or without a record, and starts a drag. A
// right press acts only on a record row while not monitoring, and it shows the menu only after the
// double-click interval.
void PacketListView::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        event->accept();
        m_leftDown = true;
        if (const std::optional<std::uint32_t> row = RowAt(pos)) {
            Select(*row);
            EnsureVisible(*row);
        }
        return;
    }
    if (event->button() != Qt::RightButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    event->accept();
    if (Monitoring()) return;
    const std::optional<std::uint32_t> row = RecordRowAt(pos);
    if (!row) return;
    Select(*row);
    m_contextMenuPos = event->globalPosition().toPoint();
    m_contextMenuTimer.start(QApplication::doubleClickInterval());
}

// Without the left button held since a press in this view, the move goes to the base class.
void PacketListView::mouseMoveEvent(QMouseEvent* event) {
    if (!m_leftDown || (event->buttons() & Qt::LeftButton) == 0) {
        QAbstractScrollArea::mouseMoveEvent(event);
        return;
    }
    event->accept();
    const std::uint32_t count = ItemCount();
    if (count == 0) return;
    // Dragging past an edge moves on a row at a time, scrolling the list.
    const QPoint pos = event->position().toPoint();
    const std::uint32_t top = TopRow();
    std::optional<std::uint32_t> row;
    if (pos.y() < 0) {
        row = top > 0 ? top - 1 : 0;
    } else if (pos.y() >= viewport()->height()) {
        row = std::min(top + PageRows(), count - 1);
    } else {
        // x is clamped into the columns so that RowAt accepts a pointer to the left or right of
        // them.
        const int x = std::clamp(pos.x(), 0, std::max(m_header->length() - m_header->offset() - 1, 0));
        row = RowAt(QPoint(x, pos.y()));
    }
    if (!row) return;
    Select(*row);
    EnsureVisible(*row);
}

// Left and right releases are consumed; m_leftDown ends the drag.
void PacketListView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) m_leftDown = false;
    if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void PacketListView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::RightButton) {
        // A left double-click is a second click.
        mousePressEvent(event);
        return;
    }
    event->accept();
    if (Monitoring()) return;
    m_contextMenuTimer.stop();
    const std::optional<std::uint32_t> row = RecordRowAt(event->position().toPoint());
    if (!row) return;
    Select(*row);
    emit markRequested(*row);
}

// The menu opens at the bottom-left of the selected row's first cell, once the row has been
// scrolled into view.
void PacketListView::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    // A right click is handled where it is pressed; only the keyboard's menu key comes here.
    if (event->reason() == QContextMenuEvent::Mouse || Monitoring()) return;
    const std::optional<std::uint32_t> row = SelectedRow();
    if (!row || !HasRecord(*row)) return;
    EnsureVisible(*row);
    const QRect cell = CellRect(*row, 0);
    emit contextMenuRequested(viewport()->mapToGlobal(QPoint(cell.left(), cell.bottom())));
}

// Repaints the focus row so its frame appears, or disappears on focus out, since PaintFocus checks
// hasFocus.
void PacketListView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    if (m_focus) UpdateRow(*m_focus);
}

void PacketListView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    if (m_focus) UpdateRow(*m_focus);
}

}  // namespace tenrec::ui
