#pragma once
// The hex dumps of the "URB" and "XFER DATA" tabs: a virtual table whose rows are formatted
// when drawn, fixed columns, the search highlight, and the context menu that saves the
// dumped bytes as they are or as a text dump.
#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <filesystem>
#include <functional>
#include <vector>

#include "app/detail_panes/hex_dump.h"
#include "app/document/output_guard.h"
#include "app/ui/detail_panes/shown_record.h"

class QMenu;

namespace tenrec::ui {

class DumpModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit DumpModel(detail_panes::DumpKind kind, QObject* parent = nullptr);

    void ShowPacket(ShownRecord record);
    void Clear();
    void SetHighlight(std::uint32_t start, std::uint32_t length);

    [[nodiscard]] detail_panes::DumpKind Kind() const noexcept { return m_kind; }
    [[nodiscard]] const ShownRecord& Shown() const noexcept { return m_record; }
    [[nodiscard]] protocol::ByteSpan Bytes() const noexcept;
    /// The highlighted hex pieces of `row`; before == end when none.
    [[nodiscard]] detail_panes::HighlightPieces Highlight(int row) const noexcept;

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    detail_panes::DumpKind m_kind;
    ShownRecord m_record;
    bool m_highlightOn = false;
    std::uint32_t m_highlightStart = 0;
    std::uint32_t m_highlightLength = 0;
};

/// Paints a dump row: striped backgrounds, the dump's text colours, the highlight.
class DumpDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

class DumpView : public QTableView {
    Q_OBJECT
public:
    explicit DumpView(detail_panes::DumpKind kind, QWidget* parent = nullptr);

    void ShowPacket(ShownRecord record);
    void Clear();
    /// Highlights `length` bytes from `start` of the transfer data and scrolls to them.
    void HighlightBytes(std::uint32_t start, std::uint32_t length);

    /// The files a save must not replace, asked at each save.
    void SetProtectedFiles(std::function<std::vector<document::ProtectedFile>()> files) {
        m_protected = std::move(files);
    }
    /// Whether monitoring runs live (no menu then).
    void SetLive(std::function<bool()> live) { m_live = std::move(live); }
    /// The file dialog, replaceable for tests: (caption filter, default suffix) -> path or empty.
    using AskPath = std::function<QString(const QString& filter, const QString& suffix)>;
    void SetAskPath(AskPath ask) { m_askPath = std::move(ask); }

    [[nodiscard]] DumpModel& Model() noexcept { return m_model; }
    /// The width of a whole row: the columns side by side.
    [[nodiscard]] int RowWidth() const;
    /// The context menu as it would open now, or nullptr while monitoring runs live.
    [[nodiscard]] QMenu* BuildContextMenu();
    /// The two saves; false after a refusal or a failure (already reported to the user).
    bool SaveBinary();
    bool SaveText();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    bool Save(bool text);
    void SetColumnWidths();

    DumpModel m_model;
    DumpDelegate m_delegate;
    std::function<std::vector<document::ProtectedFile>()> m_protected;
    std::function<bool()> m_live;
    AskPath m_askPath;
};

}  // namespace tenrec::ui
