#pragma once
// CTenrecView: the main window's packet list. A virtual list over the document's rows (or,
// while monitoring, over the live ring) that draws its rows of one fixed height itself: only
// the rows in view are ever looked at, and nothing is kept per row (a million rows cost no
// more than ten), so the scroll position, the selection and the focus are plain row numbers.

#include <QAbstractScrollArea>
#include <QPoint>
#include <QRect>
#include <QTimer>
#include <cstdint>
#include <optional>

#include "app/document/tenrec_doc.h"
#include "app/packet_list/live_ring.h"
#include "app/packet_list/text_context.h"

class QHeaderView;

namespace tenrec::ui {

class PacketListModel;
class PacketRowDelegate;

class PacketListView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit PacketListView(document::CTenrecDoc& doc, QWidget* parent = nullptr);
    ~PacketListView() override;

    /// The view's initial update (new, open, view reset): stops the refresh timer, clears the
    /// snapshot, sets the item count to 0 and starts the timer again.
    void InitialUpdate();

    /// Where live rows come from while the document's monitoring flag is set; nullptr for none.
    /// The ring must outlive the run.
    void SetLiveRing(const packet_list::LiveRing* ring);

    /// Elapsed or clock time; renames column 3 when the document lists a packet, and redraws.
    void SetTimeMode(packet_list::TimeMode mode);
    [[nodiscard]] packet_list::TimeMode TimeMode() const noexcept;

    /// Selects and focuses `row` and scrolls it into view; false when the row has no record.
    bool SelectRow(std::uint32_t row);

    /// Rows the control has now.
    [[nodiscard]] std::uint32_t ItemCount() const noexcept;

    /// The selected row, if any.
    [[nodiscard]] std::optional<std::uint32_t> SelectedRow() const;

    /// Formats and redraws every row again. (A mark set or cleared in a record shows at the
    /// row's next paint without this.)
    void RedrawRows();

    /// One tick of the refresh timer, run now (the timer calls it every 100 ms).
    void RefreshTick();

    /// The cell texts, alignments and column titles the list draws; the list follows its row
    /// count.
    [[nodiscard]] PacketListModel* model() const noexcept { return m_model; }
    [[nodiscard]] QHeaderView* horizontalHeader() const noexcept { return m_header; }
    /// Height of every row in pixels.
    [[nodiscard]] int RowHeight() const noexcept { return m_rowHeight; }
    /// The row shown at the top of the viewport.
    [[nodiscard]] std::uint32_t TopRow() const;
    /// Where (row, column) is drawn, in viewport coordinates (empty for a column out of range).
    [[nodiscard]] QRect CellRect(std::uint32_t row, int column) const;
    /// The row drawn at viewport position `pos`, if any.
    [[nodiscard]] std::optional<std::uint32_t> RowAt(const QPoint& pos) const;
    /// The row with the keyboard focus, if any (the selected one unless Ctrl moved it).
    [[nodiscard]] std::optional<std::uint32_t> FocusRow() const noexcept { return m_focus; }

signals:
    /// A row with a record became selected (not while monitoring).
    void packetSelected(std::uint32_t row, std::uint32_t packetNumber);
    /// Right double-click on a row with a record, after selecting it (not while monitoring).
    void markRequested(std::uint32_t row);
    /// Right click on a row with a record, after selecting it (not while monitoring): the frame
    /// opens the list's pop-up menu at `globalPos`.
    void contextMenuRequested(const QPoint& globalPos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    [[nodiscard]] bool Monitoring() const noexcept;
    /// The row at viewport position `pos` when it has a record (view slot 1).
    [[nodiscard]] std::optional<std::uint32_t> RecordRowAt(const QPoint& pos);
    [[nodiscard]] bool HasRecord(std::uint32_t row);
    /// Selects `row` (focus with it) and reports its packet when the selection changed.
    void Select(std::uint32_t row);
    /// After the model's row count changed: drops a selection or focus left beyond the rows
    /// and sets the scroll range.
    void FollowRowCount();
    /// Rows wholly inside the viewport (at least 1).
    [[nodiscard]] std::uint32_t PageRows() const;
    /// Scrolls as little as needed to show `row` whole.
    void EnsureVisible(std::uint32_t row);
    /// Repaints `row` if it is in view.
    void UpdateRow(std::uint32_t row);
    /// Header place, viewport margin and both scroll ranges after a size, font, column or row
    /// count change.
    void UpdateGeometries();
    void UpdateScrollRanges();
    void UpdateCursor(bool analysing);
    void SizeColumns();
    /// The rows and grid inside `area`.
    void PaintRows(QPainter& painter, const QRect& area);
    /// The grid lines over the cells inside `area`.
    void PaintGrid(QPainter& painter, const QRect& area, std::uint32_t firstRow, std::uint32_t endRow);
    void PaintFocus(QPainter& painter);

    document::CTenrecDoc& m_doc;
    PacketListModel* m_model;
    PacketRowDelegate* m_delegate;
    QHeaderView* m_header;
    const packet_list::LiveRing* m_ring = nullptr;
    int m_rowHeight = 16;
    std::optional<std::uint32_t> m_selected;
    std::optional<std::uint32_t> m_focus;
    QTimer m_refreshTimer;
    // A right click opens the menu only once it is clear that no double-click follows.
    QTimer m_contextMenuTimer;
    QPoint m_contextMenuPos;
    bool m_leftDown = false;
    // Guards against the layout changes that setting a margin or a scroll range sends back.
    bool m_inGeometries = false;
    bool m_inRanges = false;
    bool m_busyCursor = false;
};

}  // namespace tenrec::ui
