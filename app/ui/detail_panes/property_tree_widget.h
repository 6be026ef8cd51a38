#pragma once
// The property grid of the information panes: a two-column tree of groups and name/value rows
// with a hidden header and an optional description area under it. Greyed rows keep their
// selection, so their description can still be read. One row may be editable: when selected it
// shows an in-place editor with a "..." button.
#include <QWidget>

#include "app/detail_panes/property_tree.h"

class QLabel;
class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;

namespace tenrec::ui {

class PropertyTreeWidget : public QWidget {
    Q_OBJECT
public:
    /// `fontScalePercent` scales the menu font the grid is drawn in (100 or 110).
    PropertyTreeWidget(bool descriptionArea, int fontScalePercent, QWidget* parent = nullptr);

    /// Replaces the whole content; groups open as the tree says.
    void SetTree(detail_panes::PropertyTree tree);
    void Clear();
    /// Greys the current content, keeping it.
    void GreyAll();

    [[nodiscard]] const detail_panes::PropertyTree& Tree() const noexcept { return m_tree; }
    [[nodiscard]] QTreeWidget& TreeView() noexcept { return *m_view; }
    /// The description area's name and text lines (empty without one).
    [[nodiscard]] QString DescriptionName() const;
    [[nodiscard]] QString DescriptionText() const;
    /// The item of the first row named `name`, or nullptr.
    [[nodiscard]] QTreeWidgetItem* FindRowItem(const QString& name) const;

signals:
    /// The "..." button or a double click on the editable row.
    void editRequested();
    /// An in-place edit of the editable row was accepted.
    void valueEdited(const QString& text);

protected:
    /// A read-only editor (a comment of several lines) opens the dialog when clicked or typed into;
    /// a resized grid fits its name column again.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnCurrentChanged(QTreeWidgetItem* current);
    void ShowEditor(QTreeWidgetItem* item, const detail_panes::PropertyRow& row);
    void HideEditor();
    /// The name column as wide as its longest name, but never more than half the grid, so the
    /// values show beside the names in a narrow pane (the header that could move the split is
    /// hidden).
    void FitNameColumn();
    [[nodiscard]] static const detail_panes::PropertyRow* RowOf(const QTreeWidgetItem* item);

    detail_panes::PropertyTree m_tree;
    QTreeWidget* m_view = nullptr;
    QLabel* m_descriptionName = nullptr;
    QLabel* m_descriptionText = nullptr;
    QTreeWidgetItem* m_editorItem = nullptr;
    int m_nameContentWidth = 0;
};

}  // namespace tenrec::ui
