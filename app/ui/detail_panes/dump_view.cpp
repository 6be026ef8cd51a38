/*
 * Shows a record's bytes as a hex dump through a model, a delegate and a view. DumpModel holds the
 * shown record and turns the bytes DumpBytes picks for its kind into rows of address, hex and, for
 * the data dump only, ASCII text. DumpDelegate paints tinted odd rows and the highlighted hex
 * range. DumpView sets fixed column widths, scrolls to highlights, and offers a context menu that
 * saves the dump as raw bytes or text, reporting a failed write as a system error box followed by
 * a save error box.
 */
#include "app/ui/detail_panes/dump_view.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>

#include "app/common/error_message_text.h"
#include "app/document/file_exception_cause.h"
#include "app/ui/packet_list/list_font.h"
#include "platform/win32/error_codes.h"

namespace tenrec::ui {

namespace {

using detail_panes::DumpKind;

constexpr int kHexColumn = 1;
constexpr int kAsciiColumn = 2;
const QColor kOddRowBackground(250, 242, 231);
const QColor kText(8, 0, 0);
const QColor kAsciiText(95, 95, 95);
const QColor kHighlightBackground(255, 255, 0);
const QColor kHighlightText(255, 0, 0);

// The dump texts become QString as Latin-1, one char per character.
QString Latin(std::string_view s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }

// Section 0 is the address, 1 the hex and any other section the ASCII column.
QString ColumnTitle(int section) {
    switch (section) {
        case 0:
            return Latin(detail_panes::kDumpAddressTitle);
        case kHexColumn:
            return Latin(detail_panes::kDumpHexTitle);
        default:
            return Latin(detail_panes::kDumpAsciiTitle);
    }
}

/// Writes `bytes` to `path`; the errno of the failure, or 0.
int WriteAll(const std::filesystem::path& path, std::string_view bytes) {
    // Binary mode, so a text dump is written byte for byte with no newline translation.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    // When the C library leaves errno at 0, EIO is returned, so a failure never reads as success.
    if (file == nullptr) return errno != 0 ? errno : EIO;
    int err = 0;
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size())
        err = errno != 0 ? errno : EIO;
    // Only the first error is kept, and fclose runs even after a failed write or flush.
    if (std::fflush(file) != 0 && err == 0) err = errno != 0 ? errno : EIO;
    if (std::fclose(file) != 0 && err == 0) err = errno != 0 ? errno : EIO;
    return err;
}

}  // namespace

// --- model ---------------------------------------------------------------------------------------

DumpModel::DumpModel(DumpKind kind, QObject* parent) : QAbstractTableModel(parent), m_kind(kind) {}

// A full model reset, since the row count changes with the record; any highlight is dropped.
void DumpModel::ShowPacket(ShownRecord record) {
    beginResetModel();
    m_record = std::move(record);
    m_highlightOn = false;
    endResetModel();
}

void DumpModel::Clear() {
    beginResetModel();
    m_record = {};
    m_highlightOn = false;
    endResetModel();
}

void DumpModel::SetHighlight(std::uint32_t start, std::uint32_t length) {
    m_highlightOn = true;
    m_highlightStart = start;
    m_highlightLength = length;
    // The whole hex column is repainted because the new range may touch any row; with no rows
    // there is no valid index to name.
    if (rowCount() > 0) emit dataChanged(index(0, kHexColumn), index(rowCount() - 1, kHexColumn));
}

protocol::ByteSpan DumpModel::Bytes() const noexcept {
    const decode::RecordView* view = m_record.View();
    return view != nullptr ? detail_panes::DumpBytes(*view, m_kind) : protocol::ByteSpan{};
}

detail_panes::HighlightPieces DumpModel::Highlight(int row) const noexcept {
    // Only the data dump highlights. Passing the row's own byte count lets RowHighlight clip the
    // range at a short last row.
    if (!m_highlightOn || m_kind != DumpKind::Data || row < 0) return {};
    const auto r = static_cast<std::size_t>(row);
    return detail_panes::RowHighlight(r, detail_panes::DumpRowBytes(Bytes(), r).size(), m_highlightStart,
                                      m_highlightLength);
}

int DumpModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    return static_cast<int>(detail_panes::DumpRowCount(Bytes().size()));
}

int DumpModel::columnCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    // The URB dump has no ASCII column.
    return m_kind == DumpKind::Urb ? 2 : 3;
}

QVariant DumpModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const auto row = static_cast<std::size_t>(index.row());
    if (role == Qt::ToolTipRole) {
        // The whole row, for a pane too narrow to show its columns side by side.
        const protocol::ByteSpan bytes = detail_panes::DumpRowBytes(Bytes(), row);
        QString text = Latin(detail_panes::DumpAddressText(m_kind, row)) + QStringLiteral("  ") +
                       Latin(detail_panes::DumpHexText(bytes));
        if (m_kind == DumpKind::Data)
            text += QStringLiteral("   ") + Latin(detail_panes::DumpAsciiText(bytes));
        // Escaped inside <pre>, so characters such as < in the ASCII text show as typed and the
        // column spacing is kept.
        return QStringLiteral("<pre>%1</pre>").arg(text.toHtmlEscaped());
    }
    if (role != Qt::DisplayRole) return {};
    switch (index.column()) {
        case 0:
            return Latin(detail_panes::DumpAddressText(m_kind, row));
        case kHexColumn:
            return Latin(detail_panes::DumpHexText(detail_panes::DumpRowBytes(Bytes(), row)));
        default:
            return Latin(detail_panes::DumpAsciiText(detail_panes::DumpRowBytes(Bytes(), row)));
    }
}

QVariant DumpModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    if (role == Qt::DisplayRole) return ColumnTitle(section);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    return {};
}

// --- delegate ------------------------------------------------------------------------------------

void DumpDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const {
    painter->save();
    // Odd rows get the fixed tint; even rows get the palette's base colour.
    const QColor back = index.row() % 2 == 1 ? kOddRowBackground : option.palette.color(QPalette::Base);
    painter->fillRect(option.rect, back);
    painter->setFont(option.font);
    // The text stays 2 pixels inside each side of the cell.
    const QRect textRect = option.rect.adjusted(2, 0, -2, 0);
    const QString text = index.data().toString();
    const QFontMetrics& metrics = option.fontMetrics;
    constexpr int kFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    const auto* model = qobject_cast<const DumpModel*>(index.model());
    // Highlight is asked only for the hex column of a DumpModel; with any other model, pieces
    // stays empty and the cell is drawn plain.
    const detail_panes::HighlightPieces pieces = model != nullptr && index.column() == kHexColumn
                                                     ? model->Highlight(index.row())
                                                     : detail_panes::HighlightPieces{};
    // before and end are character positions in the row's hex text; before < end means part of
    // this row is highlighted.
    if (pieces.before < pieces.end) {
        // Three pieces side by side; the font has a fixed pitch, so the columns stay aligned.
        const QString first = text.left(static_cast<qsizetype>(pieces.before));
        const QString marked = text.mid(static_cast<qsizetype>(pieces.before),
                                        static_cast<qsizetype>(pieces.end - pieces.before));
        const QString rest = text.mid(static_cast<qsizetype>(pieces.end));
        int x = textRect.left();
        painter->setPen(kText);
        painter->drawText(QRect(x, textRect.top(), textRect.right() - x, textRect.height()), kFlags, first);
        // Each piece starts at the measured width of the text before it.
        x += metrics.horizontalAdvance(first);
        const int markedWidth = metrics.horizontalAdvance(marked);
        painter->fillRect(QRect(x, textRect.top(), markedWidth, textRect.height()), kHighlightBackground);
        painter->setPen(kHighlightText);
        painter->drawText(QRect(x, textRect.top(), markedWidth, textRect.height()), kFlags, marked);
        x += markedWidth;
        painter->setPen(kText);
        // The rest is drawn only while room is left in the cell.
        if (x < textRect.right()) {
            painter->drawText(QRect(x, textRect.top(), textRect.right() - x, textRect.height()), kFlags,
                              rest);
        }
    } else {
        painter->setPen(index.column() == kAsciiColumn ? kAsciiText : kText);
        // Plain cells are elided at the right edge; highlighted ones are not, so their pieces keep
        // their measured positions.
        painter->drawText(textRect, kFlags, metrics.elidedText(text, Qt::ElideRight, textRect.width()));
    }
    painter->restore();
}

// --- view ----------------------------------------------------------------------------------------

DumpView::DumpView(DumpKind kind, QWidget* parent) : QTableView(parent), m_model(kind), m_delegate(this) {
    // The view uses the packet-list font and row height, and both headers use fixed-size sections,
    // so widths come only from SetColumnWidths.
    setFont(PacketListFont(font()));
    setModel(&m_model);
    setItemDelegate(&m_delegate);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setWordWrap(false);
    setSortingEnabled(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(PacketListRowHeight(font()));
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setFont(font());
    SetColumnWidths();
}

// Each column is as wide as its title plus padding characters, four for the address and three for
// the others, measured in the view's font.
void DumpView::SetColumnWidths() {
    const QFontMetrics metrics(font());
    for (int c = 0; c < m_model.columnCount(); ++c) {
        const QString pad = c == 0 ? QStringLiteral("RRRR") : QStringLiteral("RRR");
        setColumnWidth(c, metrics.horizontalAdvance(ColumnTitle(c) + pad));
    }
}

// The sum of the widths of the model's columns.
int DumpView::RowWidth() const {
    int columns = 0;
    for (int c = 0; c < m_model.columnCount(); ++c) columns += columnWidth(c);
    return columns;
}

void DumpView::ShowPacket(ShownRecord record) {
    m_model.ShowPacket(std::move(record));
    SetColumnWidths();
    // The view returns to the top for each new packet.
    scrollToTop();
    viewport()->update();
}

void DumpView::Clear() { m_model.Clear(); }

void DumpView::HighlightBytes(std::uint32_t start, std::uint32_t length) {
    m_model.SetHighlight(start, length);
    // The row of the first highlighted byte is scrolled to only when it exists in the current
    // dump.
    const int row = static_cast<int>(start / detail_panes::kDumpBytesPerRow);
    if (row < m_model.rowCount()) scrollTo(m_model.index(row, 0));
    viewport()->update();
}

QMenu* DumpView::BuildContextMenu() {
    // No menu while monitoring runs live; without an m_live callback the menu is always built.
    if (m_live && m_live()) return nullptr;
    auto* menu = new QMenu(this);
    const decode::RecordView* view = m_model.Shown().View();
    // Both save actions stay in the menu but are disabled when there is no record or DumpCanSave
    // refuses it.
    const bool canSave = view != nullptr && detail_panes::DumpCanSave(*view, m_model.Kind());
    QAction* binary =
        menu->addAction(QStringLiteral("このデータをバイナリ保存"), this, [this] { SaveBinary(); });
    QAction* text =
        menu->addAction(QStringLiteral("このデータをテキスト形式で保存"), this, [this] { SaveText(); });
    binary->setEnabled(canSave);
    text->setEnabled(canSave);
    return menu;
}

void DumpView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = BuildContextMenu();
    if (menu == nullptr) return;
    // The popup is not modal, so the menu deletes itself once closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

bool DumpView::SaveBinary() { return Save(false); }
bool DumpView::SaveText() { return Save(true); }

bool DumpView::Save(bool text) {
    const decode::RecordView* view = m_model.Shown().View();
    if (view == nullptr || !detail_panes::DumpCanSave(*view, m_model.Kind())) return false;
    const QString filter = text ? QStringLiteral("TextFile (*.txt)") : QStringLiteral("BinFile (*.*)");
    const QString suffix = text ? QStringLiteral("TXT") : QStringLiteral("bin");
    QString chosen;
    // An m_askPath callback, when set, replaces the file dialog; an empty result counts as a
    // cancel.
    if (m_askPath) {
        chosen = m_askPath(filter, suffix);
    } else {
        QFileDialog dialog(this, QString(), QDir::currentPath(), filter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(suffix);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
            chosen = dialog.selectedFiles().constFirst();
        }
    }
    if (chosen.isEmpty()) return false;
    // encodeName gives the local 8-bit file name for the C library calls in WriteAll.
    const std::filesystem::path target(QFile::encodeName(chosen).toStdString());
    const QString title = QCoreApplication::applicationName();
    if (m_protected) {
        // A target that RefuseOutputTarget rejects against the protected files gets a warning, and
        // nothing is written.
        if (const std::optional<std::string> refusal = document::RefuseOutputTarget(target, m_protected())) {
            QMessageBox::warning(this, title, QString::fromStdString(*refusal));
            return false;
        }
    }
    // The text form is TextDump's, with the packet number; the binary form is the dump's bytes as
    // they stand.
    const std::string content =
        text ? detail_panes::TextDump(*view, m_model.Kind(), m_model.Shown().packetNumber)
             : std::string(reinterpret_cast<const char*>(m_model.Bytes().data()), m_model.Bytes().size());
    int writeError = 0;
    // WriteReplacing calls the writer with the path to write; writeError keeps the errno WriteAll
    // reported there.
    std::error_code error = document::WriteReplacing(target, [&](const std::filesystem::path& path) {
        writeError = WriteAll(path, content);
        return writeError == 0;
    });
    if (!error) return true;
    // A failed write is told like a failed create: the system's error, then the save message.
    const int err =
        writeError != 0 ? writeError
        : (error.category() == std::generic_category() || error.category() == std::system_category())
            ? error.value()
            : EIO;
    // The errno and path become a Win32 error code, shown first in its own box; its file-exception
    // cause then appears in the save failure box with the chosen name.
    const std::uint32_t code = win32::Win32ErrorFromPathErrno(err, target);
    QMessageBox::critical(this, Latin(common::kErrorBoxTitle),
                          QString::fromStdString(common::Win32ErrorCodeBoxText(code)));
    QMessageBox::critical(this, title,
                          QStringLiteral("データ保存に失敗しました！\n\n%1 \n  (m_cause=%2)")
                              .arg(chosen)
                              .arg(static_cast<int>(document::FileExceptionCauseFor(code))));
    return false;
}

}  // namespace tenrec::ui
