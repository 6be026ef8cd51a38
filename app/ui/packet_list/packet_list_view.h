#pragma once
// CTenrecView: the main window's packet list. A virtual table over the document's rows (or,
// while monitoring, over the live ring); cells are built when drawn.

#include <QTableView>
#include <cstdint>

#include "app/document/tenrec_doc.h"
#include "app/packet_list/live_ring.h"
#include "app/packet_list/text_context.h"

namespace tenrec::ui {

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

signals:
    /// A row with a record became selected (not while monitoring).
    void packetSelected(std::uint32_t row, std::uint32_t packetNumber);
    /// Right double-click on a row with a record, after selecting it (not while monitoring).
    void markRequested(std::uint32_t row);
    /// Right click on a row with a record, after selecting it (not while monitoring): the frame
    /// opens the list's pop-up menu at `globalPos`.
    void contextMenuRequested(const QPoint& globalPos);
};

}  // namespace tenrec::ui
