/*
 * Paints one cell of the packet list from the model's already formatted row, and measures a cell
 * for sizing. It fills the background first, then draws the text in the column's alignment.
 * Colours arrive as RowColour values, either fixed RGB or palette roles resolved against the
 * option's palette, and the selected set is used when the style option marks the cell selected.
 * One FixedPitchText helper, mutable because paint and sizeHint are const, is given the option's
 * font before each draw or measure.
 */
#include "app/ui/packet_list/packet_row_delegate.h"

#include <QFontMetrics>
#include <QPainter>
#include <QtMath>

#include "app/ui/packet_list/packet_list_model.h"

namespace tenrec::ui {
namespace {

using packet_list::ColumnAlignment;
using packet_list::RowColour;

// Palette roles are read from the Active group, so these cells keep the same colours whether or
// not the window has focus.
QColor ToQColor(const RowColour& colour, const QPalette& palette) {
    switch (colour.kind) {
        case RowColour::Kind::Rgb:
            return QColor(colour.r, colour.g, colour.b);
        case RowColour::Kind::SystemWindow:
            return palette.color(QPalette::Active, QPalette::Base);
        case RowColour::Kind::SystemHighlightText:
            return palette.color(QPalette::Active, QPalette::HighlightedText);
    }
    // Reached only for a kind outside the enum, which yields an invalid QColor.
    return {};
}

// Only the horizontal part is chosen here; vertical placement is left to the text helper's Draw.
Qt::Alignment HorizontalAlignment(ColumnAlignment alignment) {
    switch (alignment) {
        case ColumnAlignment::Left:
            return Qt::AlignLeft;
        case ColumnAlignment::Right:
            return Qt::AlignRight;
        case ColumnAlignment::Centre:
            return Qt::AlignHCenter;
    }
    return Qt::AlignLeft;
}

}  // namespace

PacketRowDelegate::PacketRowDelegate(const PacketListModel& model, QObject* parent)
    : QAbstractItemDelegate(parent), m_model(model) {}

void PacketRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    const auto column = static_cast<std::size_t>(index.column());
    // A column index past the fixed column set paints nothing.
    if (column >= packet_list::kColumnCount) return;
    const RowTexts& row = m_model.Row(static_cast<std::uint32_t>(index.row()));
    const bool selected = (option.state & QStyle::State_Selected) != 0;
    const packet_list::CellColours& colours = selected ? row.selectedColours[column] : row.colours[column];

    // The background is filled before the empty-text return, so blank cells still show the row's
    // colour.
    painter->fillRect(option.rect, ToQColor(colours.background, option.palette));
    const QString& text = row.cells[column];
    if (text.isEmpty()) return;
    const QRect textRect = option.rect.adjusted(kCellTextInset, 0, -kCellTextInset, 0);
    // A 3-pixel cell leaves 3 - 2 - 2 = -1 pixels for text, so nothing is drawn.
    if (textRect.width() <= 0) return;

    // The view's painter already holds the list's font.
    const QPen previous = painter->pen();
    painter->setPen(ToQColor(colours.text, option.palette));
    m_text.UseFont(option.font);
    m_text.Draw(*painter, textRect, HorizontalAlignment(packet_list::kColumns[column].alignment), text);
    // Restores the pen so the next cell, the grid and the focus frame drawn with this painter are
    // not tinted.
    painter->setPen(previous);
}

QSize PacketRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto column = static_cast<std::size_t>(index.column());
    if (column >= packet_list::kColumnCount) return {};
    m_text.UseFont(option.font);
    const QString& text = m_model.Row(static_cast<std::uint32_t>(index.row())).cells[column];
    // Text 37.2 pixels wide gives 38 + 2 * 2 = 42 pixels; the height is the font's line height.
    return {qCeil(m_text.Width(text)) + 2 * kCellTextInset, QFontMetrics(option.font).height()};
}

}  // namespace tenrec::ui
