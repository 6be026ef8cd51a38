#pragma once
// The main window's menus and toolbar as data: menu bar, the packet list's pop-up menu and the
// toolbar "標準". The widgets are built from these tables, so the texts and keys live in one place.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/frame/command_ids.h"

namespace tenrec::frame {

enum class MenuEntryKind : std::uint8_t {
    Command,
    Separator,
    Submenu,
    RecentFiles,  // where the entries of the recent-file list go
};

struct MenuEntry {
    MenuEntryKind kind = MenuEntryKind::Separator;
    CommandId command{};           // Command
    std::string_view text;         // the command's text (a mnemonic marked with "&"), or the submenu's title
    std::string_view accelerator;  // the key in portable form ("Ctrl+N", "F3"); empty for none
    std::span<const MenuEntry> children;  // Submenu
};

struct Menu {
    std::string_view title;
    std::span<const MenuEntry> entries;
};

/// The menus of the menu bar, left to right.
[[nodiscard]] std::span<const Menu> MainMenuBar() noexcept;

/// The packet list's pop-up menu (resource 322).
[[nodiscard]] std::span<const MenuEntry> ListPopupMenu() noexcept;

/// The entry of `id` in the menu bar (submenus included); nullptr when the menu bar has none.
[[nodiscard]] const MenuEntry* FindMenuBarEntry(CommandId id) noexcept;

inline constexpr std::string_view kStandardToolbarTitle = "標準";

/// The toolbar "標準", left to right; nullopt is a separator.
[[nodiscard]] std::span<const std::optional<CommandId>> StandardToolbar() noexcept;

/// The text of an empty recent-file list (a disabled entry).
inline constexpr std::string_view kNoRecentFilesText = "最近使ったファイル";

/// The menu text of recent-file entry `index` (0..3): "&1 " and the path, whose own "&" are doubled.
[[nodiscard]] std::string RecentFileMenuText(std::size_t index, std::string_view path);

}  // namespace tenrec::frame
