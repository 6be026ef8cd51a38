#pragma once
// The list's virtual table: its row count is the control's item count and each cell is
// formatted when it is drawn, from the document's record of the row or, while monitoring,
// from the live ring (or the list's snapshot of it). No row is an object; a small cache keeps
// the rows drawn last, keyed by a generation counter that every reset moves on.
#include <QAbstractTableModel>
#include <cstdint>
#include <memory>
#include <string>

#include "app/decode/record_view.h"
#include "app/document/tenrec_doc.h"
#include "app/packet_list/list_columns.h"
#include "app/packet_list/live_ring.h"
#include "app/packet_list/text_context.h"
#include "app/ui/packet_list/row_text_cache.h"

namespace tenrec::ui {

class PacketListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit PacketListModel(document::CTenrecDoc& doc, QObject* parent = nullptr);
    ~PacketListModel() override;

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override;
    /// The cell text (display role) and its alignment.
    [[nodiscard]] QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation,
                                      int role = Qt::DisplayRole) const override;
    [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;

    /// The formatted row `row` (empty texts for a row without a record or summary). The
    /// reference holds until the next call.
    [[nodiscard]] const RowTexts& Row(std::uint32_t row) const;

    [[nodiscard]] std::uint32_t ItemCount() const noexcept { return m_itemCount; }
    /// Rows 0 and no snapshot.
    void Reset();
    /// Grows or shrinks the rows at the end; rows already there keep their place.
    void SetItemCount(std::uint32_t count);

    void SetLiveRing(const packet_list::LiveRing* ring) noexcept;
    /// Copies the live ring; rows are read from the copy until DropSnapshot.
    void TakeSnapshot();
    void DropSnapshot() noexcept;
    [[nodiscard]] bool HasSnapshot() const noexcept { return m_hasSnapshot; }

    void SetTimeMode(packet_list::TimeMode mode) noexcept;
    [[nodiscard]] packet_list::TimeMode TimeMode() const noexcept { return m_timeMode; }
    /// Retitles the time column.
    void SetTimeTitle(std::string_view title);

    /// While the view paints, a row's record is looked up once for all its cells.
    void BeginPaint() noexcept;
    void EndPaint() noexcept { m_painting = false; }

    /// Forgets every formatted row.
    void Invalidate() noexcept { ++m_generation; }

private:
    static constexpr std::uint32_t kNoRow = 0xFFFFFFFF;

    [[nodiscard]] const RowTexts& FileRow(std::uint32_t row, std::uint64_t key) const;
    /// Fills `texts` from the row's record or summary (neither: a row without text).
    void Format(std::uint32_t row, const decode::RecordView* record, const packet_list::LiveSummary* summary,
                std::uint32_t label, RowTexts& texts) const;
    /// Whether rows come from the live ring now.
    [[nodiscard]] bool Live() const noexcept;

    document::CTenrecDoc& m_doc;
    std::uint32_t m_itemCount = 0;
    const packet_list::LiveRing* m_ring = nullptr;
    std::unique_ptr<packet_list::LiveRingSnapshot> m_snapshot;
    bool m_hasSnapshot = false;
    packet_list::TimeMode m_timeMode = packet_list::TimeMode::Elapsed;
    QString m_timeTitle;
    std::uint64_t m_generation = 1;
    mutable RowTextCache m_cache;
    bool m_painting = false;
    mutable std::uint32_t m_lookedUpRow = kNoRow;  // the row whose record was looked up last in this paint
    mutable std::uint16_t m_lookedUpFlags = 0;
    mutable std::string m_scratch;  // one cell's text while a row is formatted
};

}  // namespace tenrec::ui
