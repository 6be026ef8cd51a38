#include "app/ui/packet_list/packet_row_delegate.h"

#include <QPainter>
#include <QtMath>

#include "app/ui/packet_list/packet_list_model.h"

namespace tenrec::ui {
namespace {

using packet_list::ColumnAlignment;
using packet_list::RowColour;

constexpr int kTextInset = 2;

QColor ToQColor(const RowColour& colour, const QPalette& palette) {
    switch (colour.kind) {
        case RowColour::Kind::Rgb:
            return QColor(colour.r, colour.g, colour.b);
        case RowColour::Kind::SystemWindow:
            return palette.color(QPalette::Active, QPalette::Base);
        case RowColour::Kind::SystemHighlightText:
            return palette.color(QPalette::Active, QPalette::HighlightedText);
    }
    return {};
}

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

// The advance every printable ASCII character shares in `metrics`, or 0.
qreal UniformAdvance(const QFontMetricsF& metrics) {
    const qreal advance = metrics.horizontalAdvance(QLatin1Char(' '));
    for (char c = '!'; c <= '~'; ++c) {
        if (metrics.horizontalAdvance(QLatin1Char(c)) != advance) return 0;
    }
    return advance;
}

}  // namespace

PacketRowDelegate::PacketRowDelegate(const PacketListModel& model, QObject* parent)
    : QAbstractItemDelegate(parent),
      m_model(model),
      m_metricsF(m_font),
      m_uniformAdvance(UniformAdvance(m_metricsF)) {}

void PacketRowDelegate::UseFont(const QFont& font) const {
    if (font == m_font) return;
    m_font = font;
    m_metricsF = QFontMetricsF(font);
    m_uniformAdvance = UniformAdvance(m_metricsF);
}

bool PacketRowDelegate::Uniform(const QString& text) const {
    if (m_uniformAdvance == 0) return false;
    for (const QChar c : text) {
        if (c.unicode() < u' ' || c.unicode() > u'~') return false;
    }
    return true;
}

qreal PacketRowDelegate::TextWidth(const QString& text) const {
    if (Uniform(text)) return static_cast<qreal>(text.size()) * m_uniformAdvance;
    return m_metricsF.horizontalAdvance(text);
}

QString PacketRowDelegate::Elided(const QString& text, qreal width) const {
    // Cut at the end with three periods, as the list's own drawing does.
    static const QString dots = QStringLiteral("...");
    if (Uniform(text)) {
        const qreal room = width - 3 * m_uniformAdvance;
        const auto keep = room > 0 ? static_cast<qsizetype>(room / m_uniformAdvance) : 0;
        return text.left(keep) + dots;
    }
    qsizetype keep = text.size();
    while (keep > 0 && m_metricsF.horizontalAdvance(text.left(keep) + dots) > width) --keep;
    return text.left(keep) + dots;
}

void PacketRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    const auto column = static_cast<std::size_t>(index.column());
    if (column >= packet_list::kColumnCount) return;
    const RowTexts& row = m_model.Row(static_cast<std::uint32_t>(index.row()));
    const bool selected = (option.state & QStyle::State_Selected) != 0;
    const packet_list::CellColours& colours = selected ? row.selectedColours[column] : row.colours[column];

    painter->fillRect(option.rect, ToQColor(colours.background, option.palette));
    const QString& text = row.cells[column];
    if (text.isEmpty()) return;

    const QRect textRect = option.rect.adjusted(kTextInset, 0, -kTextInset, 0);
    if (textRect.width() <= 0) return;
    // The view's painter already holds the list's font.
    const QPen previous = painter->pen();
    painter->setPen(ToQColor(colours.text, option.palette));
    const Qt::Alignment alignment =
        HorizontalAlignment(packet_list::kColumns[column].alignment) | Qt::AlignVCenter;
    const int flags = static_cast<int>(alignment) | Qt::TextSingleLine;
    UseFont(option.font);
    const auto width = static_cast<qreal>(textRect.width());
    if (TextWidth(text) <= width) {
        painter->drawText(textRect, flags, text);
    } else {
        painter->drawText(textRect, flags, Elided(text, width));
    }
    painter->setPen(previous);
}

QSize PacketRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto column = static_cast<std::size_t>(index.column());
    if (column >= packet_list::kColumnCount) return {};
    const QString& text = m_model.Row(static_cast<std::uint32_t>(index.row())).cells[column];
    UseFont(option.font);
    return {qCeil(TextWidth(text)) + 2 * kTextInset, QFontMetrics(option.font).height()};
}

}  // namespace tenrec::ui
