/*
 * Shows a PropertyTree as a two-column QTreeWidget with an optional description area. SetTree
 * moves the tree into m_tree and builds one item per group and per row. Each row item stores the
 * address of its PropertyRow inside m_tree, and RowOf reads it back, so those addresses stay valid
 * only until m_tree is replaced. Selecting a row fills the description labels and, for an editable
 * row, puts a line editor with a "..." button into its value cell; results leave through
 * valueEdited and editRequested. An event filter on the viewport refits the name column whenever
 * the grid is resized.
 */
#include "app/ui/detail_panes/property_tree_widget.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace tenrec::ui {

namespace {

// Row items carry their PropertyRow address under this role; group items carry none, so RowOf
// returns null for them.
constexpr int kRowRole = Qt::UserRole + 1;

QString Text(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

/// A value as one line: the grid row cannot show line breaks.
QString OneLine(const std::string& s) {
    QString text = Text(s);
    // "\r\n" is replaced before the single characters, so a CR-LF break becomes one space rather
    // than two.
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text;
}

QFont GridFont(int scalePercent) {
    QFont font = QApplication::font("QMenu");
    if (scalePercent != 100) {
        if (font.pointSizeF() > 0) {
            // Example: a 9 pt menu font at 110 becomes 9.9 pt; a 12 px pixel font at 110 becomes
            // 13 px by integer division. A font with neither size set is left unchanged.
            font.setPointSizeF(font.pointSizeF() * scalePercent / 100.0);
        } else if (font.pixelSize() > 0) {
            font.setPixelSize(font.pixelSize() * scalePercent / 100);
        }
    }
    return font;
}

}  // namespace

PropertyTreeWidget::PropertyTreeWidget(bool descriptionArea, int fontScalePercent, QWidget* parent)
    : QWidget(parent), m_view(new QTreeWidget(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    m_view->setColumnCount(2);
    m_view->setHeaderLabels({QStringLiteral("Property"), QStringLiteral("Value")});
    m_view->header()->hide();
    m_view->setFont(GridFont(fontScalePercent));
    m_view->setRootIsDecorated(true);
    m_view->setUniformRowHeights(true);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setAlternatingRowColors(false);
    m_view->header()->setSectionResizeMode(0, QHeaderView::Interactive);
    m_view->header()->setStretchLastSection(true);
    layout->addWidget(m_view, 1);
    // The viewport is filtered only to catch resizes; read-only editors are filtered separately in
    // ShowEditor.
    m_view->viewport()->installEventFilter(this);
    if (descriptionArea) {
        auto* area = new QFrame(this);
        area->setFrameShape(QFrame::StyledPanel);
        auto* areaLayout = new QVBoxLayout(area);
        areaLayout->setContentsMargins(4, 2, 4, 2);
        m_descriptionName = new QLabel(area);
        m_descriptionText = new QLabel(area);
        for (QLabel* label : {m_descriptionName, m_descriptionText}) {
            label->setTextFormat(Qt::PlainText);
            label->setWordWrap(true);
            areaLayout->addWidget(label);
        }
        QFont bold = m_descriptionName->font();
        bold.setBold(true);
        m_descriptionName->setFont(bold);
        // Room for a name line and three description lines (a comment may hold several).
        area->setMinimumHeight(area->fontMetrics().lineSpacing() * 4 + 8);
        layout->addWidget(area);
    }
    connect(m_view, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current, QTreeWidgetItem*) { OnCurrentChanged(current); });
    connect(m_view, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) {
        const detail_panes::PropertyRow* row = RowOf(item);
        // Double clicks on groups and on non-editable rows are ignored.
        if (row != nullptr && row->editable) emit editRequested();
    });
}

const detail_panes::PropertyRow* PropertyTreeWidget::RowOf(const QTreeWidgetItem* item) {
    if (item == nullptr) return nullptr;
    // The quintptr was stored by SetTree and points into m_tree.
    return reinterpret_cast<const detail_panes::PropertyRow*>(item->data(0, kRowRole).value<quintptr>());
}

void PropertyTreeWidget::SetTree(detail_panes::PropertyTree tree) {
    // The editor is removed before clear() deletes the items, so m_editorItem never points at a
    // deleted item.
    HideEditor();
    m_view->clear();
    // The tree is moved in before building, so the stored row addresses point into the member and
    // not into the argument.
    m_tree = std::move(tree);
    const QColor greyText = palette().color(QPalette::Disabled, QPalette::Text);
    const QColor groupBack = palette().color(QPalette::Button);

    struct Builder {
        QTreeWidget* view;
        QColor grey;
        QColor back;
        void Group(const detail_panes::PropertyGroup& g, QTreeWidgetItem* parent) {
            auto* item = parent != nullptr ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(view);
            item->setText(0, Text(g.name));
            // Group names span both columns, so the name column width does not cut them.
            item->setFirstColumnSpanned(true);
            QFont bold = view->font();
            bold.setBold(true);
            item->setFont(0, bold);
            item->setBackground(0, back);
            item->setBackground(1, back);
            if (g.greyed) item->setForeground(0, grey);
            for (const detail_panes::PropertyRow& row : g.rows) {
                auto* r = new QTreeWidgetItem(item);
                r->setText(0, Text(row.name));
                r->setText(1, OneLine(row.value));
                r->setToolTip(0, Text(row.name));  // a name cut to fit a narrow pane
                r->setToolTip(1, Text(row.value));
                r->setData(0, kRowRole, QVariant::fromValue(reinterpret_cast<quintptr>(&row)));
                if (row.greyed) {
                    r->setForeground(0, grey);
                    r->setForeground(1, grey);
                }
            }
            // Subgroups are built after the rows, so a group lists its own rows first.
            for (const detail_panes::PropertyGroup& sub : g.groups) Group(sub, item);
            item->setExpanded(g.expanded);
        }
    };
    Builder builder{m_view, greyText, groupBack};
    for (const detail_panes::PropertyGroup& g : m_tree) builder.Group(g, nullptr);
    m_view->resizeColumnToContents(0);
    // The natural width is kept so that each later resize can cap it again without measuring all
    // items anew.
    m_nameContentWidth = m_view->columnWidth(0);
    FitNameColumn();
    // A rebuild leaves no row selected, so the description is cleared and the editor stays hidden.
    OnCurrentChanged(nullptr);
}

void PropertyTreeWidget::FitNameColumn() {
    const int half = m_view->viewport()->width() / 2;
    // Example: with a 180-pixel natural width and a 300-pixel viewport the column gets 150; with a
    // 400-pixel viewport it gets 180. The minimum of 1 covers a viewport 0 or 1 pixel wide.
    m_view->setColumnWidth(0, std::max(1, std::min(m_nameContentWidth, half)));
}

void PropertyTreeWidget::Clear() { SetTree({}); }

void PropertyTreeWidget::GreyAll() {
    // Greys a copy, and SetTree then replaces m_tree with it, so the selection and description are
    // reset as in any rebuild.
    detail_panes::PropertyTree tree = m_tree;
    detail_panes::GreyAll(tree);
    SetTree(std::move(tree));
}

QString PropertyTreeWidget::DescriptionName() const {
    return m_descriptionName != nullptr ? m_descriptionName->text() : QString();
}

QString PropertyTreeWidget::DescriptionText() const {
    return m_descriptionText != nullptr ? m_descriptionText->text() : QString();
}

QTreeWidgetItem* PropertyTreeWidget::FindRowItem(const QString& name) const {
    for (QTreeWidgetItemIterator it(m_view); *it != nullptr; ++it) {
        // Only row items are matched, so a group with the same name is skipped; the first match in
        // tree order wins.
        if (RowOf(*it) != nullptr && (*it)->text(0) == name) return *it;
    }
    return nullptr;
}

void PropertyTreeWidget::OnCurrentChanged(QTreeWidgetItem* current) {
    const detail_panes::PropertyRow* row = RowOf(current);
    // Both labels are created together, so checking the name label also covers the text label.
    if (m_descriptionName != nullptr) {
        m_descriptionName->setText(row != nullptr ? Text(row->name) : QString());
        m_descriptionText->setText(row != nullptr ? Text(row->description) : QString());
    }
    if (row != nullptr && row->editable) {
        ShowEditor(current, *row);
    } else {
        HideEditor();
    }
}

void PropertyTreeWidget::ShowEditor(QTreeWidgetItem* item, const detail_panes::PropertyRow& row) {
    // Removes any earlier editor, so at most one editor exists at a time.
    HideEditor();
    auto* box = new QWidget(m_view);
    auto* boxLayout = new QHBoxLayout(box);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    boxLayout->setSpacing(0);
    auto* edit = new QLineEdit(box);
    edit->setObjectName(QStringLiteral("propertyEditor"));
    edit->setFrame(false);
    edit->setText(OneLine(row.value));
    // A comment of several lines is edited in the dialog, never cut to one line here.
    const bool multiLine = row.value.find_first_of("\r\n") != std::string::npos;
    // A multi-line value is shown joined onto one line but read-only, and the filter turns clicks
    // or typing into editRequested.
    edit->setReadOnly(multiLine);
    if (multiLine) edit->installEventFilter(this);
    auto* button = new QToolButton(box);
    button->setObjectName(QStringLiteral("propertyButton"));
    button->setText(QStringLiteral("..."));
    boxLayout->addWidget(edit, 1);
    boxLayout->addWidget(button);
    connect(button, &QToolButton::clicked, this, &PropertyTreeWidget::editRequested);
    // Captures the text as shown, so an editingFinished with no change, such as a loss of focus,
    // emits nothing.
    const QString original = edit->text();
    connect(edit, &QLineEdit::editingFinished, this, [this, edit, original] {
        if (edit->isReadOnly() || edit->text() == original) return;
        emit valueEdited(edit->text());
    });
    // The tree takes the box as the widget of the item's value cell; HideEditor takes it out again
    // through removeItemWidget.
    m_view->setItemWidget(item, 1, box);
    m_editorItem = item;
}

bool PropertyTreeWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_view->viewport()) {
        if (event->type() == QEvent::Resize) FitNameColumn();
        // Resize events are not consumed, so the viewport still handles them.
        return QWidget::eventFilter(watched, event);
    }
    const auto* edit = qobject_cast<QLineEdit*>(watched);
    // Only read-only editors are intercepted; editable ones pass every event on.
    if (edit == nullptr || !edit->isReadOnly()) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::MouseButtonDblClick:
            emit editRequested();
            return true;
        case QEvent::KeyPress: {
            const auto* key = static_cast<const QKeyEvent*>(event);
            // Keys without text, other than Return and Enter, pass through so that navigation
            // still works. Example: 'a' or Return opens the dialog, but the Left arrow does not.
            if (key->text().isEmpty() && key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) break;
            emit editRequested();
            return true;
        }
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

void PropertyTreeWidget::HideEditor() {
    if (m_editorItem == nullptr) return;
    QTreeWidgetItem* item = m_editorItem;
    // The field is cleared before the widget is removed, so m_editorItem is already null during
    // the removal.
    m_editorItem = nullptr;
    m_view->removeItemWidget(item, 1);
}

}  // namespace tenrec::ui
