#pragma once
// CTenrecView: the main window's packet list. A virtual table over the document's rows (or,
// while monitoring, over the live ring); cells are built when drawn.

#include <QPoint>
#include <QTableView>
#include <QTimer>
#include <cstdint>
#include <optional>

#include "app/document/tenrec_doc.h"
#include "app/packet_list/live_ring.h"
#include "app/packet_list/text_context.h"

namespace tenrec::ui {

class PacketListModel;
class PacketRowDelegate;

class PacketListView : public QTableView {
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
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    [[nodiscard]] bool Monitoring() const noexcept;
    /// The row at viewport position `pos` when it has a record (view slot 1).
    [[nodiscard]] std::optional<std::uint32_t> RecordRowAt(const QPoint& pos);
    [[nodiscard]] bool HasRecord(std::uint32_t row);
    void Select(std::uint32_t row);
    void OnSelectionChanged(const QItemSelection& selected);
    void UpdateCursor(bool analysing);
    void SizeColumns();
    /// The grid lines over the cells inside `area`.
    void PaintGrid(const QRect& area);

    document::CTenrecDoc& m_doc;
    PacketListModel* m_model;
    PacketRowDelegate* m_delegate;
    const packet_list::LiveRing* m_ring = nullptr;
    QTimer m_refreshTimer;
    // A right click opens the menu only once it is clear that no double-click follows.
    QTimer m_contextMenuTimer;
    QPoint m_contextMenuPos;
    bool m_busyCursor = false;
};

}  // namespace tenrec::ui
