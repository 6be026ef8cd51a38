/*
 * Serves packet list rows to Qt views from one of three sources: document records when not
 * monitoring, the live ring, or a frozen snapshot of it. Cell texts and colours are formatted on
 * demand into RowTexts entries in m_cache, found by row and by a key that combines m_generation
 * with the source, plus the record flags for file rows. Every setter that changes what rows show
 * increments m_generation, so older cache entries stop matching. During painting, FileRow
 * remembers the last row it looked up and that record's flags, so a repeated request for that row
 * skips the document lookup.
 */
#include "app/ui/packet_list/packet_list_model.h"

#include <limits>
#include <optional>

#include "app/decode/record_view.h"
#include "app/packet_list/record_cells.h"
#include "app/packet_list/summary_cells.h"

namespace tenrec::ui {
namespace {

using packet_list::ColumnAlignment;
using packet_list::kColumnCount;
using packet_list::kColumns;
using packet_list::ListColumn;

constexpr int kTimeColumn = static_cast<int>(ListColumn::Time);

Qt::Alignment AlignmentOf(ColumnAlignment alignment) {
    switch (alignment) {
        case ColumnAlignment::Left:
            return Qt::AlignLeft;
        case ColumnAlignment::Right:
            return Qt::AlignRight;
        case ColumnAlignment::Centre:
            return Qt::AlignHCenter;
    }
    // Reached only for a value outside the enum's three cases.
    return Qt::AlignLeft;
}

// Cell texts are built as Latin-1 bytes, one character per byte.
QString Latin1(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// Where the rows of a generation come from; part of the cache key, so that rows formatted
// from the file are not shown from the ring when monitoring starts without a reset.
enum class RowSource : std::uint64_t { File = 0, Ring = 1, Snapshot = 2 };

}  // namespace

PacketListModel::PacketListModel(document::CTenrecDoc& doc, QObject* parent)
    : QAbstractTableModel(parent), m_doc(doc), m_timeTitle(Latin1(kColumns[kTimeColumn].title)) {}

PacketListModel::~PacketListModel() = default;

// The table is flat: a valid parent has no rows.
int PacketListModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    return static_cast<int>(m_itemCount);
}

int PacketListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(kColumnCount);
}

QVariant PacketListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.column() < 0 || index.column() >= static_cast<int>(kColumnCount)) return {};
    const auto column = static_cast<std::size_t>(index.column());
    switch (role) {
        case Qt::DisplayRole:
            // Row returns a cache entry by reference; the cell is copied into the QVariant.
            return Row(static_cast<std::uint32_t>(index.row())).cells[column];
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(AlignmentOf(kColumns[column].alignment) | Qt::AlignVCenter);
        default:
            return {};
    }
}

QVariant PacketListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= static_cast<int>(kColumnCount)) return {};
    switch (role) {
        case Qt::DisplayRole:
            if (section == kTimeColumn) return m_timeTitle;
            return Latin1(kColumns[static_cast<std::size_t>(section)].title);
        case Qt::TextAlignmentRole: {
            // The header follows the column's format; only the cells of column 0 are drawn
            // right-aligned.
            const ColumnAlignment alignment = section == static_cast<int>(ListColumn::Packet)
                                                  ? ColumnAlignment::Left
                                                  : kColumns[static_cast<std::size_t>(section)].alignment;
            return QVariant::fromValue(AlignmentOf(alignment) | Qt::AlignVCenter);
        }
        default:
            return {};
    }
}

Qt::ItemFlags PacketListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

// Key = generation * 4 + source; generation 5 with a snapshot gives 5 * 4 + 2 = 22. Live rows are
// cached with flags 0.
const RowTexts& PacketListModel::Row(std::uint32_t row) const {
    RowSource source = RowSource::File;
    if (Live()) source = m_hasSnapshot ? RowSource::Snapshot : RowSource::Ring;
    const std::uint64_t key = m_generation * 4 + static_cast<std::uint64_t>(source);
    if (source == RowSource::File) return FileRow(row, key);

    if (const RowTexts* cached = m_cache.Find(row, key, 0)) return *cached;
    std::optional<packet_list::LiveSummary> summary;
    std::uint32_t label = row;
    // Rows at or past the count keep no summary and are formatted as empty cells.
    if (row < m_itemCount) {
        if (source == RowSource::Snapshot) {
            summary = m_snapshot->Row(row);
            // Snapshot rows show their own SummaryNo; ring rows are labelled with the row index.
            if (summary) label = summary->SummaryNo;
        } else {
            summary = m_ring->Slot(row);
        }
    }
    RowTexts& texts = m_cache.Claim(row, key, 0);
    Format(row, nullptr, summary ? &*summary : nullptr, label, texts);
    return texts;
}

const RowTexts& PacketListModel::FileRow(std::uint32_t row, std::uint64_t key) const {
    // Reuses the flags found by the previous lookup only while painting and only for that same
    // row.
    if (m_painting && row == m_lookedUpRow) {
        if (const RowTexts* cached = m_cache.Find(row, key, m_lookedUpFlags)) return *cached;
    }
    // The record is looked up again (an index entry and a mapped header) because its flags
    // change in place when it is marked.
    std::optional<decode::RecordView> record;
    std::uint32_t packetNumber = 0;
    if (row < m_itemCount) {
        const document::Packet packet = m_doc.GetPacket(row, document::ViewSlot::List);
        if (packet.Found()) {
            record = decode::RecordView::FromBytes(packet.record);
            packetNumber = packet.packetNumber.value_or(0);
        }
    }
    // A missing record formats with flags 0 and packet number 0.
    const std::uint16_t flags = record ? record->Flags() : 0;
    m_lookedUpRow = row;
    m_lookedUpFlags = flags;
    // Flags are part of the lookup, so marking a record changes its flags and misses the old
    // entry.
    if (const RowTexts* cached = m_cache.Find(row, key, flags)) return *cached;
    RowTexts& texts = m_cache.Claim(row, key, flags);
    Format(row, record ? &*record : nullptr, nullptr, packetNumber, texts);
    return texts;
}

// Resets the remembered row, so the first row of each paint always looks up its record.
void PacketListModel::BeginPaint() noexcept {
    m_painting = true;
    m_lookedUpRow = kNoRow;
}

void PacketListModel::Format(std::uint32_t row, const decode::RecordView* record,
                             const packet_list::LiveSummary* summary, std::uint32_t label,
                             RowTexts& texts) const {
    // Built once per row, not per column.
    const packet_list::ListTextContext context = packet_list::TextContextOf(m_doc.Info(), m_timeMode);
    packet_list::RowMarks marks;
    for (std::size_t i = 0; i < kColumnCount; ++i) {
        const auto column = static_cast<ListColumn>(i);
        m_scratch.clear();
        if (record != nullptr) {
            packet_list::AppendRecordCell(m_scratch, column, *record, label, context);
        } else if (summary != nullptr) {
            packet_list::AppendSummaryCell(m_scratch, column, *summary, label, context);
        }
        // Each column is passed to See, in column order, before its colours are requested.
        marks.See(column, m_scratch);
        texts.colours[i] = marks.ColoursOf(column, m_scratch, row, false);
        texts.selectedColours[i] = marks.ColoursOf(column, m_scratch, row, true);
        texts.cells[i] = Latin1(m_scratch);
    }
}

bool PacketListModel::Live() const noexcept {
    // Acquire pairs with the monitoring flag's store elsewhere. A set ring alone does not make
    // rows live.
    return m_ring != nullptr && m_doc.Flags().monitoringRunning.load(std::memory_order_acquire);
}

void PacketListModel::Reset() {
    beginResetModel();
    m_itemCount = 0;
    m_hasSnapshot = false;
    if (m_snapshot) {
        // The snapshot object is kept for reuse; only its position and fill count are cleared.
        m_snapshot->position = 0;
        m_snapshot->fillCount = 0;
    }
    ++m_generation;
    endResetModel();
}

void PacketListModel::SetItemCount(std::uint32_t count) {
    // Qt counts rows in int.
    if (count > static_cast<std::uint32_t>(std::numeric_limits<int>::max())) {
        count = static_cast<std::uint32_t>(std::numeric_limits<int>::max());
    }
    // An unchanged count keeps the generation, so cached rows stay valid.
    if (count == m_itemCount) return;
    ++m_generation;
    if (m_itemCount == 0) {
        // From nothing a reset is the same and lets the views size themselves once.
        beginResetModel();
        m_itemCount = count;
        endResetModel();
        return;
    }
    if (count > m_itemCount) {
        // Growing from 10 to 15 inserts rows 10 through 14.
        beginInsertRows({}, static_cast<int>(m_itemCount), static_cast<int>(count - 1));
        m_itemCount = count;
        endInsertRows();
        return;
    }
    // Shrinking from 15 to 10 removes rows 10 through 14.
    beginRemoveRows({}, static_cast<int>(count), static_cast<int>(m_itemCount - 1));
    m_itemCount = count;
    endRemoveRows();
}

// Switching rings drops any snapshot and invalidates the cache, but emits no model signal.
void PacketListModel::SetLiveRing(const packet_list::LiveRing* ring) noexcept {
    m_ring = ring;
    m_hasSnapshot = false;
    ++m_generation;
}

void PacketListModel::TakeSnapshot() {
    if (m_ring == nullptr) return;
    // Allocated on first use, then refilled in place on later calls.
    if (!m_snapshot) m_snapshot = std::make_unique<packet_list::LiveRingSnapshot>();
    m_ring->TakeSnapshot(*m_snapshot);
    m_hasSnapshot = true;
    ++m_generation;
}

void PacketListModel::DropSnapshot() noexcept {
    if (!m_hasSnapshot) return;
    m_hasSnapshot = false;
    ++m_generation;
}

void PacketListModel::SetTimeMode(packet_list::TimeMode mode) noexcept {
    if (mode == m_timeMode) return;
    m_timeMode = mode;
    ++m_generation;
}

void PacketListModel::SetTimeTitle(std::string_view title) {
    m_timeTitle = Latin1(title);
    // Only the header is told to repaint; cached cells are not affected, since the title is not
    // part of them.
    emit headerDataChanged(Qt::Horizontal, kTimeColumn, kTimeColumn);
}

}  // namespace tenrec::ui
