#pragma once
// The "ISO Packet Info" list: a virtual table of an isochronous transfer's packet
// descriptors, striped by column, the selected row in its own colour.
#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <QTableView>

#include "app/decode/urb_layout.h"
#include "app/ui/detail_panes/shown_record.h"

namespace tenrec::ui {

class IsoPacketModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    void ShowPacket(ShownRecord record, decode::UrbLayout layout);
    void Clear();

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    ShownRecord m_record;
    decode::UrbLayout m_layout = decode::UrbLayout::Bits64;
    int m_rows = 0;
};

class IsoPacketDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

class IsoPacketView : public QTableView {
    Q_OBJECT
public:
    explicit IsoPacketView(QWidget* parent = nullptr);

    /// Shows the descriptors of a valid ISOCH_TRANSFER record; any other record changes nothing.
    void ShowPacket(ShownRecord record, decode::UrbLayout layout);
    void Clear();
    [[nodiscard]] IsoPacketModel& Model() noexcept { return m_model; }

private:
    IsoPacketModel m_model;
    IsoPacketDelegate m_delegate;
};

}  // namespace tenrec::ui
