#pragma once
// The window's commands as QActions, built from the menu model: the menu bar, the toolbar
// "標準", the recent-file entries and the packet list's pop-up menu. States come from the one
// state function and are applied to every action at once.

#include <QAction>
#include <QMenuBar>
#include <QObject>
#include <QToolBar>
#include <filesystem>
#include <map>
#include <span>

#include "app/frame/command_state.h"
#include "app/frame/menu_model.h"

class QMainWindow;

namespace tenrec::ui {

class FrameCommands : public QObject {
    Q_OBJECT
public:
    explicit FrameCommands(QObject* parent = nullptr);

    /// Fills `bar` with the menus; the actions live as long as this object.
    void BuildMenuBar(QMenuBar& bar);
    /// The toolbar "標準" with 16 x 16 pictures, added to `window`.
    QToolBar* BuildToolbar(QMainWindow& window);

    /// Enables, checks and names every action as `state` says.
    void Apply(const frame::FrameState& state);

    /// Shows the recent files; entries beyond them are hidden.
    void SetRecentFiles(std::span<const std::filesystem::path> entries);

    /// Fills `menu` with the packet list's pop-up menu, its items in the states of `state`.
    void FillListPopup(QMenu& menu, const frame::FrameState& state);
    /// Runs the packet list's pop-up menu at `globalPos`.
    void ExecListPopup(const QPoint& globalPos, const frame::FrameState& state);

    /// The menu bar's action of `id` (a recent-file command included); nullptr when it has none.
    [[nodiscard]] QAction* Action(frame::CommandId id) const;

signals:
    void commandTriggered(frame::CommandId id);
    /// A menu of the menu bar is about to open: the moment to bring states up to date.
    void menuAboutToShow();

private:
    void AddEntries(QMenu& menu, std::span<const frame::MenuEntry> entries);
    QAction* MakeAction(const frame::MenuEntry& entry, QObject* owner);

    std::map<frame::CommandId, QAction*> m_actions;
    std::map<frame::CommandId, QString> m_texts;  // the menu's own texts
    QAction* m_noRecentFiles = nullptr;
};

}  // namespace tenrec::ui
