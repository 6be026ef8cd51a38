#pragma once
// Paints the list's cells as the list draws its rows itself: the row's colours (selected,
// alternating, trigger, completion, error status), the text on one line inset by 2 pixels,
// vertically centred and cut with an ellipsis at the end. The row is formatted once; its
// other cells come from the model's row cache.
#include <QAbstractItemDelegate>
#include <QFont>
#include <QFontMetricsF>
#include <QString>

namespace tenrec::ui {

class PacketListModel;

class PacketRowDelegate : public QAbstractItemDelegate {
    Q_OBJECT
public:
    PacketRowDelegate(const PacketListModel& model, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    void UseFont(const QFont& font) const;
    /// Whether every character of `text` has the font's common advance.
    [[nodiscard]] bool Uniform(const QString& text) const;
    /// Text width, cheap for the list's fixed-pitch texts.
    [[nodiscard]] qreal TextWidth(const QString& text) const;
    /// `text` cut to fit `width` with "..." at its end.
    [[nodiscard]] QString Elided(const QString& text, qreal width) const;

    const PacketListModel& m_model;
    // Metrics of the font last painted with.
    mutable QFont m_font;
    mutable QFontMetricsF m_metricsF;
    mutable qreal m_uniformAdvance = 0;  // advance of every printable ASCII character; 0 if they differ
};

}  // namespace tenrec::ui
