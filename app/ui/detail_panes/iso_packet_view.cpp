/*
 * Shows the packet descriptors of an isochronous transfer as a virtual table. IsoPacketModel keeps
 * the shown record and its URB layout, and asks detail_panes for the row count and for each cell's
 * text at draw time. IsoPacketDelegate paints the cells with column stripes and fixed colours.
 * IsoPacketView wires the model and delegate together, sizes each column from its title, and only
 * passes valid ISOCH_TRANSFER records on to the model.
 */
#include "app/ui/detail_panes/iso_packet_view.h"

#include <QHeaderView>
#include <QPainter>

#include "app/decode/urb_function_codes.h"
#include "app/detail_panes/iso_packet_list.h"
#include "app/ui/packet_list/list_font.h"
#include "protocol/capture_record.h"

namespace tenrec::ui {

namespace {

QColor Colour(detail_panes::Rgb c) { return QColor(c.r, c.g, c.b); }

// The header, the model and the delegate all take their alignment from this one column table, so
// they stay in line with each other.
Qt::Alignment ColumnAlignment(int column) {
    return (detail_panes::IsoColumnLeftAligned(static_cast<std::size_t>(column)) ? Qt::AlignLeft
                                                                                 : Qt::AlignRight) |
           Qt::AlignVCenter;
}

}  // namespace

void IsoPacketModel::ShowPacket(ShownRecord record, decode::UrbLayout layout) {
    beginResetModel();
    m_record = std::move(record);
    m_layout = layout;
    const decode::RecordView* view = m_record.View();
    // Qt counts rows in int, so a larger count is capped at INT_MAX rows; a record without a view
    // gives 0 rows.
    m_rows = view != nullptr ? static_cast<int>(std::min<std::uint32_t>(
                                   detail_panes::IsoRowCount(*view, layout), std::numeric_limits<int>::max()))
                             : 0;
    endResetModel();
}

void IsoPacketModel::Clear() {
    beginResetModel();
    // m_layout is kept, which has no effect while the row count is 0.
    m_record = {};
    m_rows = 0;
    endResetModel();
}

// A flat table: a valid parent index has no children.
int IsoPacketModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_rows; }

int IsoPacketModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(detail_panes::kIsoColumnCount);
}

QVariant IsoPacketModel::data(const QModelIndex& index, int role) const {
    const decode::RecordView* view = m_record.View();
    // Cell text is not stored; each request formats the text again from the record.
    if (!index.isValid() || view == nullptr) return {};
    switch (role) {
        case Qt::DisplayRole:
            return QString::fromStdString(
                detail_panes::IsoCellText(*view, m_layout, static_cast<std::uint32_t>(index.row()),
                                          static_cast<std::size_t>(index.column())));
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(ColumnAlignment(index.column()));
        default:
            return {};
    }
}

QVariant IsoPacketModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 ||
        section >= static_cast<int>(detail_panes::kIsoColumnCount)) {
        return {};
    }
    if (role == Qt::DisplayRole) {
        const std::string_view title = detail_panes::kIsoColumnTitles[static_cast<std::size_t>(section)];
        return QString::fromLatin1(title.data(), static_cast<qsizetype>(title.size()));
    }
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(ColumnAlignment(section));
    return {};
}

void IsoPacketDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    // The pen and font are changed below, so the painter state is saved here and restored at the
    // end.
    painter->save();
    const int column = index.column();
    QColor back;
    QColor text;
    if ((option.state & QStyle::State_Selected) != 0) {
        back = Colour(detail_panes::kIsoSelectedBackground);
        text = option.palette.color(QPalette::HighlightedText);
    } else {
        // Striped by column, not by row.
        back = column % 2 == 1 ? Colour(detail_panes::kIsoOddColumnBackground)
                               : option.palette.color(QPalette::Base);
        // Column 2 uses its own text colour; every other unselected cell uses kIsoText.
        text = Colour(column == 2 ? detail_panes::kIsoLengthText : detail_panes::kIsoText);
    }
    painter->fillRect(option.rect, back);
    painter->setPen(text);
    painter->setFont(option.font);
    // Text is inset 2 pixels on each side and elided to that narrower width, on a single line.
    const QRect rect = option.rect.adjusted(2, 0, -2, 0);
    const QString value = index.data().toString();
    painter->drawText(rect, static_cast<int>(ColumnAlignment(column)) | Qt::TextSingleLine,
                      option.fontMetrics.elidedText(value, Qt::ElideRight, rect.width()));
    painter->restore();
}

IsoPacketView::IsoPacketView(QWidget* parent) : QTableView(parent), m_delegate(this) {
    setFont(PacketListFont(font()));
    setModel(&m_model);
    setItemDelegate(&m_delegate);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(true);
    setWordWrap(false);
    setSortingEnabled(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(PacketListRowHeight(font()));
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setFont(font());
    const QFontMetrics metrics(font());
    for (std::size_t c = 0; c < detail_panes::kIsoColumnCount; ++c) {
        QString title = QString::fromLatin1(detail_panes::kIsoColumnTitles[c].data(),
                                            static_cast<qsizetype>(detail_panes::kIsoColumnTitles[c].size()));
        // Padded columns are measured with "RRR" appended, leaving room for values wider than the
        // title; every width adds 8 pixels.
        if (detail_panes::IsoColumnPadded(c)) title += QStringLiteral("RRR");
        setColumnWidth(static_cast<int>(c), metrics.horizontalAdvance(title) + 8);
    }
}

void IsoPacketView::ShowPacket(ShownRecord record, decode::UrbLayout layout) {
    const decode::RecordView* view = record.View();
    if (view == nullptr || !view->HasFlags(protocol::RECORD_VALID) ||
        view->Urb(layout).Function() != decode::URB_FUNCTION_ISOCH_TRANSFER) {
        // A null, invalid or non-isochronous record returns early and leaves the previous rows
        // shown; only Clear empties the list.
        return;
    }
    m_model.ShowPacket(std::move(record), layout);
    viewport()->update();
}

void IsoPacketView::Clear() { m_model.Clear(); }

}  // namespace tenrec::ui
