#pragma once
// Paints the list's cells as the list draws its rows itself: the row's colours (selected,
// alternating, trigger, completion, error status), the text on one line inset by 2 pixels,
// vertically centred and cut with "..." at the end. The row is formatted once; its other
// cells come from the model's row cache.
#include <QAbstractItemDelegate>

#include "app/ui/packet_list/fixed_pitch_text.h"

namespace tenrec::ui {

class PacketListModel;

/// Pixels kept free left and right of a cell's text.
inline constexpr int kCellTextInset = 2;

class PacketRowDelegate : public QAbstractItemDelegate {
    Q_OBJECT
public:
    PacketRowDelegate(const PacketListModel& model, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    const PacketListModel& m_model;
    mutable FixedPitchText m_text;
};

}  // namespace tenrec::ui
