#include "app/ui/packet_list/packet_list_view.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QString>
#include <QStyleOptionViewItem>
#include <algorithm>

#include "app/frame/live_view_tick.h"
#include "app/packet_list/list_columns.h"
#include "app/ui/packet_list/list_font.h"
#include "app/ui/packet_list/packet_list_model.h"
#include "app/ui/packet_list/packet_row_delegate.h"

namespace tenrec::ui {
namespace {

constexpr int kRefreshPeriodMs = 100;
constexpr int kMinimumColumnWidth = 4;

}  // namespace

PacketListView::PacketListView(document::CTenrecDoc& doc, QWidget* parent)
    : QTableView(parent),
      m_doc(doc),
      m_model(new PacketListModel(doc, this)),
      m_delegate(new PacketRowDelegate(*m_model, this)) {
    setFont(PacketListFont(font()));
    setModel(m_model);
    setItemDelegate(m_delegate);

    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The grid is drawn by paintEvent, as filled lines rather than stroked ones.
    setShowGrid(false);
    setSortingEnabled(false);
    setWordWrap(false);
    setTabKeyNavigation(false);
    setCornerButtonEnabled(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);

    // Rows paint every pixel of their cells; paintEvent fills only what lies beyond them.
    viewport()->setAutoFillBackground(false);

    QHeaderView* rows = verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    const int rowHeight = PacketListRowHeight(font());
    rows->setMinimumSectionSize(rowHeight);
    rows->setDefaultSectionSize(rowHeight);

    QHeaderView* columns = horizontalHeader();
    columns->setSectionsClickable(false);
    columns->setSectionsMovable(false);
    columns->setHighlightSections(false);
    columns->setSortIndicatorShown(false);
    columns->setStretchLastSection(false);
    // The initial widths are text widths, some narrower than the header's default minimum
    // (the widest glyph of a CJK face).
    columns->setMinimumSectionSize(kMinimumColumnWidth);
    SizeColumns();

    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected, const QItemSelection&) { OnSelectionChanged(selected); });

    m_refreshTimer.setInterval(kRefreshPeriodMs);
    connect(&m_refreshTimer, &QTimer::timeout, this, &PacketListView::RefreshTick);
    m_contextMenuTimer.setSingleShot(true);
    connect(&m_contextMenuTimer, &QTimer::timeout, this, [this] {
        if (!Monitoring()) emit contextMenuRequested(m_contextMenuPos);
    });
}

PacketListView::~PacketListView() = default;

void PacketListView::SizeColumns() {
    const QFontMetrics metrics(font());
    for (std::size_t i = 0; i < packet_list::kColumnCount; ++i) {
        const packet_list::ColumnSpec& spec = packet_list::kColumns[i];
        const QString measured =
            QString::fromLatin1(spec.title.data(), static_cast<qsizetype>(spec.title.size())) +
            QString::fromLatin1(spec.widthPadding.data(), static_cast<qsizetype>(spec.widthPadding.size()));
        horizontalHeader()->resizeSection(static_cast<int>(i), metrics.horizontalAdvance(measured));
    }
}

void PacketListView::InitialUpdate() {
    m_refreshTimer.stop();
    m_contextMenuTimer.stop();
    m_model->Reset();
    m_refreshTimer.start();
}

void PacketListView::SetLiveRing(const packet_list::LiveRing* ring) {
    m_ring = ring;
    m_model->SetLiveRing(ring);
    viewport()->update();
}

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

std::optional<std::uint32_t> PacketListView::SelectedRow() const {
    const QModelIndexList rows = selectionModel()->selectedRows();
    if (rows.isEmpty()) return std::nullopt;
    return static_cast<std::uint32_t>(rows.first().row());
}

bool PacketListView::SelectRow(std::uint32_t row) {
    if (Monitoring() || row >= ItemCount() || !HasRecord(row)) return false;
    Select(row);
    executeDelayedItemsLayout();
    scrollTo(m_model->index(static_cast<int>(row), 0), QAbstractItemView::EnsureVisible);
    return true;
}

void PacketListView::RedrawRows() {
    m_model->Invalidate();
    viewport()->update();
}

bool PacketListView::Monitoring() const noexcept {
    return m_doc.Flags().monitoringRunning.load(std::memory_order_acquire);
}

bool PacketListView::HasRecord(std::uint32_t row) {
    return m_doc.GetPacket(row, document::ViewSlot::Selection).Found();
}

std::optional<std::uint32_t> PacketListView::RecordRowAt(const QPoint& pos) {
    const QModelIndex index = indexAt(pos);
    if (!index.isValid()) return std::nullopt;
    const auto row = static_cast<std::uint32_t>(index.row());
    if (row >= ItemCount() || !HasRecord(row)) return std::nullopt;
    return row;
}

void PacketListView::Select(std::uint32_t row) {
    selectionModel()->setCurrentIndex(m_model->index(static_cast<int>(row), 0),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void PacketListView::OnSelectionChanged(const QItemSelection& selected) {
    if (Monitoring() || selected.isEmpty()) return;
    const int top = selected.first().top();
    if (top < 0) return;
    const auto row = static_cast<std::uint32_t>(top);
    if (row >= ItemCount()) return;
    const document::Packet packet = m_doc.GetPacket(row, document::ViewSlot::Selection);
    if (!packet.Found() || !packet.packetNumber) return;
    emit packetSelected(row, *packet.packetNumber);
}

void PacketListView::UpdateCursor(bool analysing) {
    if (analysing == m_busyCursor) return;
    m_busyCursor = analysing;
    if (analysing) {
        viewport()->setCursor(Qt::BusyCursor);
    } else {
        viewport()->unsetCursor();
    }
}

void PacketListView::RefreshTick() {
    document::ApplicationFlags& flags = m_doc.Flags();
    const bool monitoring = Monitoring();
    const bool analysing = flags.analysisRunning.load(std::memory_order_acquire);
    UpdateCursor(analysing);

    frame::LiveViewState state;
    state.analysisRunning = analysing;
    state.monitoring = monitoring;
    state.displayPaused = flags.displayPaused.load(std::memory_order_acquire);
    state.ringFillCount = monitoring && m_ring != nullptr ? m_ring->FillCount() : 0;
    state.listedCount = m_doc.RowCount();
    state.itemCount = ItemCount();
    state.hasSnapshot = m_model->HasSnapshot();
    const frame::LiveViewTick tick = frame::DecideLiveViewTick(state);

    const std::uint32_t previousCount = ItemCount();
    if (tick.takeSnapshot) m_model->TakeSnapshot();
    if (tick.dropSnapshot) m_model->DropSnapshot();
    if (tick.itemCount) m_model->SetItemCount(*tick.itemCount);
    if (monitoring && tick.itemCount && !tick.takeSnapshot && previousCount > 0) {
        // The last row drawn may have been read while the reader thread was writing it.
        m_model->Invalidate();
        const int last = static_cast<int>(previousCount - 1);
        viewport()->update(0, rowViewportPosition(last), viewport()->width(), rowHeight(last));
    }
    if (tick.rowToShow) {
        // The scroll range follows a count change only at the next layout; settle it first.
        executeDelayedItemsLayout();
        scrollTo(m_model->index(static_cast<int>(*tick.rowToShow), 0), QAbstractItemView::EnsureVisible);
    }
    if (tick.takeSnapshot) viewport()->update();
}

void PacketListView::paintEvent(QPaintEvent* event) {
    const QRect cells(0, 0, horizontalHeader()->length() - horizontalHeader()->offset(),
                      verticalHeader()->length() - verticalHeader()->offset());
    const QRegion beyond = event->region() - cells;
    if (!beyond.isEmpty()) {
        QPainter painter(viewport());
        const QBrush window = viewport()->palette().brush(viewport()->backgroundRole());
        for (const QRect& rect : beyond) painter.fillRect(rect, window);
    }
    m_model->BeginPaint();
    QTableView::paintEvent(event);
    m_model->EndPaint();
    PaintGrid(event->region().boundingRect() & cells);
}

void PacketListView::PaintGrid(const QRect& area) {
    if (area.isEmpty() || m_model->rowCount() == 0) return;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QColor colour = QColor::fromRgba(
        static_cast<QRgb>(style()->styleHint(QStyle::SH_Table_GridLineColor, &option, this)));
    QPainter painter(viewport());
    const int lastRow = m_model->rowCount() - 1;
    const int firstRow = std::max(rowAt(area.top()), 0);
    const int endRow = rowAt(area.bottom()) < 0 ? lastRow : rowAt(area.bottom());
    for (int row = firstRow; row <= endRow; ++row) {
        const int y = rowViewportPosition(row) + rowHeight(row) - 1;
        painter.fillRect(QRect(area.left(), y, area.width(), 1), colour);
    }
    const int lastColumn = m_model->columnCount() - 1;
    const int firstColumn = std::max(columnAt(area.left()), 0);
    const int endColumn = columnAt(area.right()) < 0 ? lastColumn : columnAt(area.right());
    for (int column = firstColumn; column <= endColumn; ++column) {
        const int x = columnViewportPosition(column) + columnWidth(column) - 1;
        painter.fillRect(QRect(x, area.top(), 1, area.height()), colour);
    }
}

void PacketListView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::RightButton) {
        QTableView::mousePressEvent(event);
        return;
    }
    event->accept();
    if (Monitoring()) return;
    const std::optional<std::uint32_t> row = RecordRowAt(event->position().toPoint());
    if (!row) return;
    Select(*row);
    m_contextMenuPos = event->globalPosition().toPoint();
    m_contextMenuTimer.start(QApplication::doubleClickInterval());
}

void PacketListView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    QTableView::mouseReleaseEvent(event);
}

void PacketListView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::RightButton) {
        QTableView::mouseDoubleClickEvent(event);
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

void PacketListView::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    // A right click is handled where it is pressed; only the keyboard's menu key comes here.
    if (event->reason() == QContextMenuEvent::Mouse || Monitoring()) return;
    const std::optional<std::uint32_t> row = SelectedRow();
    if (!row || !HasRecord(*row)) return;
    const QModelIndex index = m_model->index(static_cast<int>(*row), 0);
    scrollTo(index, QAbstractItemView::EnsureVisible);
    const QRect cell = visualRect(index);
    emit contextMenuRequested(viewport()->mapToGlobal(QPoint(cell.left(), cell.bottom())));
}

}  // namespace tenrec::ui
