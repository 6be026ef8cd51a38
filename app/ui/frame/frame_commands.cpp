/*
 * Turns the menu model into QActions. BuildMenuBar walks each menu's entries, recursing into
 * submenus, and records every command's action and model text in maps keyed by command id.
 * BuildToolbar reuses those recorded actions, so the menu bar must be built first; Apply then sets
 * enabled, checked and text on every recorded action from the one state function. The recent-file
 * block is made once as four hidden actions plus a disabled placeholder, which SetRecentFiles
 * names, shows and hides. The list pop-up builds fresh actions owned by its menu and does not
 * record them, so Apply never reaches them.
 */
#include "app/ui/frame/frame_commands.h"

#include <QMainWindow>
#include <QMenu>
#include <functional>

#include "app/ui/frame/toolbar_icons.h"

namespace tenrec::ui {
namespace {

QString Utf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

FrameCommands::FrameCommands(QObject* parent) : QObject(parent) {}

// Every action, whether in the bar or a pop-up, reports through the single commandTriggered signal
// with its id; the lambda copies the id so it does not depend on the entry.
QAction* FrameCommands::MakeAction(const frame::MenuEntry& entry, QObject* owner) {
    auto* action = new QAction(Utf8(entry.text), owner);
    const frame::CommandId id = entry.command;
    action->setCheckable(frame::IsCheckable(id));
    connect(action, &QAction::triggered, this, [this, id] { emit commandTriggered(id); });
    return action;
}

void FrameCommands::AddEntries(QMenu& menu, std::span<const frame::MenuEntry> entries) {
    for (const frame::MenuEntry& entry : entries) {
        switch (entry.kind) {
            case frame::MenuEntryKind::Command: {
                QAction* action = MakeAction(entry, this);
                // Object names such as command32861 come from the numeric command id.
                action->setObjectName(QStringLiteral("command%1").arg(static_cast<int>(entry.command)));
                if (!entry.accelerator.empty()) action->setShortcut(QKeySequence(Utf8(entry.accelerator)));
                if (QIcon icon = ToolbarIcon(entry.command); !icon.isNull()) action->setIcon(icon);
                // A command listed twice in the model keeps only its later action in the map.
                m_actions[entry.command] = action;
                // The model's text is kept to fall back on when the state gives no text.
                m_texts[entry.command] = action->text();
                menu.addAction(action);
                break;
            }
            case frame::MenuEntryKind::Separator:
                menu.addSeparator();
                break;
            case frame::MenuEntryKind::Submenu:
                AddEntries(*menu.addMenu(Utf8(entry.text)), entry.children);
                break;
            case frame::MenuEntryKind::RecentFiles:
                m_noRecentFiles = menu.addAction(Utf8(frame::kNoRecentFilesText));
                m_noRecentFiles->setEnabled(false);
                // Four slots, the same count that SetRecentFiles walks; the placeholder stands for
                // an empty list.
                for (std::size_t i = 0; i < 4; ++i) {
                    const frame::CommandId id = frame::RecentFileCommand(i);
                    // Built from a command entry with no text, so each slot stays unnamed until
                    // SetRecentFiles names it.
                    QAction* action = MakeAction({frame::MenuEntryKind::Command, id, {}, {}, {}}, this);
                    action->setObjectName(QStringLiteral("command%1").arg(static_cast<int>(id)));
                    action->setVisible(false);
                    m_actions[id] = action;
                    menu.addAction(action);
                }
                break;
        }
    }
}

void FrameCommands::BuildMenuBar(QMenuBar& bar) {
    for (const frame::Menu& model : frame::MainMenuBar()) {
        QMenu* menu = bar.addMenu(Utf8(model.title));
        connect(menu, &QMenu::aboutToShow, this, &FrameCommands::menuAboutToShow);
        AddEntries(*menu, model.entries);
    }
}

QToolBar* FrameCommands::BuildToolbar(QMainWindow& window) {
    QToolBar* toolbar = window.addToolBar(Utf8(frame::kStandardToolbarTitle));
    toolbar->setObjectName(QStringLiteral("StandardToolbar"));
    toolbar->setIconSize(QSize(16, 16));
    for (const std::optional<frame::CommandId>& item : frame::StandardToolbar()) {
        if (!item) {
            toolbar->addSeparator();
            continue;
        }
        // Toolbar commands that have no menu-bar action are left out.
        if (QAction* action = Action(*item)) toolbar->addAction(action);
    }
    return toolbar;
}

void FrameCommands::Apply(const frame::FrameState& state) {
    for (const auto& [id, action] : m_actions) {
        const frame::CommandState command = frame::CommandStateOf(id, state);
        action->setEnabled(command.enabled);
        if (action->isCheckable()) action->setChecked(command.checked);
        // Without this skip, Apply would overwrite the file names with the state's or the model's
        // text.
        if (frame::RecentFileIndex(id) >= 0) continue;  // named by SetRecentFiles
        // An empty state text restores the model's own text; the text is set only when it changes.
        const QString text = command.text.empty() ? m_texts[id] : Utf8(command.text);
        if (action->text() != text) action->setText(text);
    }
}

void FrameCommands::SetRecentFiles(std::span<const std::filesystem::path> entries) {
    for (std::size_t i = 0; i < 4; ++i) {
        // operator[] expects BuildMenuBar to have made the four slots already; otherwise it would
        // read a null action.
        QAction* action = m_actions[frame::RecentFileCommand(i)];
        if (i >= entries.size()) {
            action->setVisible(false);
            continue;
        }
        action->setText(QString::fromStdString(frame::RecentFileMenuText(i, entries[i].string())));
        action->setVisible(true);
    }
    // The placeholder shows only for an empty list. With two files, slots 0 and 1 are shown and
    // slots 2 and 3 are hidden.
    if (m_noRecentFiles) m_noRecentFiles->setVisible(entries.empty());
}

void FrameCommands::ExecListPopup(const QPoint& globalPos, const frame::FrameState& state) {
    // The menu owns the actions FillListPopup creates, and they are destroyed with it when this
    // function returns.
    QMenu menu;
    FillListPopup(menu, state);
    menu.exec(globalPos);
}

void FrameCommands::FillListPopup(QMenu& menu, const frame::FrameState& state) {
    // A std::function rather than a plain lambda, so that it can call itself for submenus.
    const std::function<void(QMenu&, std::span<const frame::MenuEntry>)> add =
        [&](QMenu& target, std::span<const frame::MenuEntry> entries) {
            for (const frame::MenuEntry& entry : entries) {
                switch (entry.kind) {
                    case frame::MenuEntryKind::Command: {
                        // Owned by the target menu and not recorded in m_actions, so the item's
                        // state is taken from state once, when the menu is filled.
                        QAction* action = MakeAction(entry, &target);
                        action->setEnabled(frame::CommandStateOf(entry.command, state).enabled);
                        target.addAction(action);
                        break;
                    }
                    case frame::MenuEntryKind::Separator:
                        target.addSeparator();
                        break;
                    case frame::MenuEntryKind::Submenu:
                        add(*target.addMenu(Utf8(entry.text)), entry.children);
                        break;
                    case frame::MenuEntryKind::RecentFiles:
                        // The pop-up has no recent-file block, so such an entry adds nothing.
                        break;
                }
            }
        };
    add(menu, frame::ListPopupMenu());
}

QAction* FrameCommands::Action(frame::CommandId id) const {
    const auto found = m_actions.find(id);
    return found == m_actions.end() ? nullptr : found->second;
}

}  // namespace tenrec::ui
