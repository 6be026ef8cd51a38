/*
 * Holds the main window's menus, the list pop-up and the toolbar as constexpr tables of MenuEntry.
 * Small helpers build them, so each entry names its command, text and key once. Submenus refer to
 * other tables through spans, and the lookup walks them recursively. The recent-file list is a
 * placeholder entry, and RecentFileMenuText gives each filled entry its numbered, escaped text.
 */
#include "app/frame/menu_model.h"

#include <string>

namespace tenrec::frame {
namespace {

// A command entry; an empty accelerator means no key.
constexpr MenuEntry Cmd(CommandId id, std::string_view text, std::string_view accelerator = {}) noexcept {
    return {MenuEntryKind::Command, id, text, accelerator, {}};
}
// The default MenuEntry is a separator, so this entry needs nothing set.
constexpr MenuEntry Sep() noexcept { return {}; }
// The children span refers to a static table, which must outlive every use of the entry.
constexpr MenuEntry Sub(std::string_view title, std::span<const MenuEntry> children) noexcept {
    return {MenuEntryKind::Submenu, CommandId{}, title, {}, children};
}
// Marks where the recent-file entries go; it carries no command or text.
constexpr MenuEntry RecentList() noexcept { return {MenuEntryKind::RecentFiles, CommandId{}, {}, {}, {}}; }

constexpr MenuEntry kFileMenu[] = {
    Cmd(CommandId::FileNew, "閉じる(&N)", "Ctrl+N"),
    Cmd(CommandId::FileOpen, "開く(&O)...", "Ctrl+O"),
    Cmd(CommandId::FileSave, "上書き保存(&S)", "Ctrl+S"),
    Cmd(CommandId::FileSaveAs, "名前を付けて保存(&A)..."),
    Sep(),
    Cmd(CommandId::ExportPacketCsv, "パケット情報を CSV 形式で書き出し..."),
    Cmd(CommandId::ExportCdbCsv, "BulkOnly MassStorage プロトコルの CDB ログを CSV形式で書き出し..."),
    Sep(),
    Cmd(CommandId::ImportPcap, "Import pcap..."),
    Cmd(CommandId::ExportPcap, "Export pcap..."),
    Sep(),
    RecentList(),
    Sep(),
    Cmd(CommandId::AppExit, "アプリケーションの終了(&X)"),
};

constexpr MenuEntry kViewMenu[] = {
    Cmd(CommandId::ClockTime, "時刻表示(ClockTime)"),
};

// Monitoring sits with the other processing commands; the settings command is the menu's last item.
constexpr MenuEntry kProcessMenu[] = {
    Cmd(CommandId::MonitorStart, "モニタリング開始..."),
    Cmd(CommandId::MonitorStop, "モニタリング終了"),
    Cmd(CommandId::DisplayPause, "表示PAUSEモード"),
    Sep(),
    Cmd(CommandId::EndBootLog, "デバイス接続時ロギングモードの終了..."),
    Sep(),
    Cmd(CommandId::Filter, "フィルタ..."),
    Sep(),
    Cmd(CommandId::Settings, "設定..."),
};

constexpr MenuEntry kCbwCswSearch[] = {
    Cmd(CommandId::CbwCswSearchNext, "次方向"),
    Cmd(CommandId::CbwCswSearchPrev, "前方向"),
};

constexpr MenuEntry kCswErrorJump[] = {
    Cmd(CommandId::CswErrorNext, "次方向"),
    Cmd(CommandId::CswErrorPrev, "前方向"),
};

constexpr MenuEntry kSearchMenu[] = {
    Cmd(CommandId::SearchData, "データ サーチ..."),
    Cmd(CommandId::SearchDataLength, "転送データ長 サーチ..."),
    Cmd(CommandId::SearchEndpoint, "エンドポイント サーチ..."),
    Cmd(CommandId::SearchSetupPacket, "Setup Packet サーチ..."),
    Cmd(CommandId::SearchUrbFunction, "URB Function サーチ..."),
    Cmd(CommandId::SearchUrbStatus, "URB Status サーチ...", "Ctrl+E"),
    Cmd(CommandId::SearchSequenceNo, "シーケンス番号 サーチ..."),
    Sep(),
    Cmd(CommandId::SearchRepeatNext, "後（次）方向サーチ", "F3"),
    Cmd(CommandId::SearchRepeatPrev, "前方向サーチ", "Ctrl+F3"),
    Sep(),
    Cmd(CommandId::SearchCbwCdb, "CBW CDB サーチ..."),
    Sub("CBW/CSW サーチ", kCbwCswSearch),
    Sub("CSW エラージャンプ", kCswErrorJump),
};

constexpr MenuEntry kMarkSearch[] = {
    Cmd(CommandId::MarkSearchNext, "次（後）方向"),
    Cmd(CommandId::MarkSearchPrev, "前方向"),
    Sep(),
    Cmd(CommandId::MarkSearchDialog, "マーキング位置 サーチ ダイアログ..."),
};

constexpr MenuEntry kJumpMenu[] = {
    Cmd(CommandId::JumpPacketNumber, "指定パケット ジャンプ...", "Ctrl+J"),
    Cmd(CommandId::JumpTrigger, "トリガ位置 ジャンプ", "Ctrl+T"),
    Cmd(CommandId::JumpCorrespondingPacket, "対応するパケット にジャンプ", "Ctrl+R"),
    Cmd(CommandId::JumpCorrespondingCbwCsw, "対応する CBW/CSW にジャンプ", "Ctrl+W"),
    Sep(),
    Cmd(CommandId::ToggleMark, "マーキング", "Ctrl+M"),
    Sub("マーキング位置 サーチ...", kMarkSearch),
};

constexpr MenuEntry kHelpMenu[] = {
    Cmd(CommandId::AppAbout, "バージョン情報 ..."),
};

// The menu bar's menus, left to right, as MainMenuBar returns them.
constexpr Menu kMenuBar[] = {
    {"ファイル", kFileMenu}, {"表示", kViewMenu},     {"処理", kProcessMenu},
    {"サーチ", kSearchMenu}, {"ジャンプ", kJumpMenu}, {"ヘルプ", kHelpMenu},
};

// Keys work through the menu bar; the pop-up shows plain texts.
constexpr MenuEntry kListPopupCbwCsw[] = {
    Cmd(CommandId::CbwCswSearchNext, "次方向"),
    Cmd(CommandId::CbwCswSearchPrev, "前方向"),
};

// Reuses menu bar commands with longer texts and no accelerators; since CommandStateOf depends
// only on the id, both places show the same state.
constexpr MenuEntry kListPopup[] = {
    Cmd(CommandId::ToggleMark, "このパケットをマーク または マーク解除"),
    Cmd(CommandId::JumpCorrespondingPacket, "対応するパケット（シーケンス）にジャンプ"),
    Sep(),
    Cmd(CommandId::JumpCorrespondingCbwCsw, "対応する CBW/CSW にジャンプ"),
    Sub("CBW/CSW サーチ", kListPopupCbwCsw),
};

// The layout also reserves 32836, 32775, 32788 and 32789, which no command answers, so
// only their separators would remain; one separator is kept between the two groups.
constexpr std::optional<CommandId> kToolbar[] = {
    CommandId::MonitorStart, CommandId::MonitorStop, CommandId::DisplayPause, std::nullopt,
    CommandId::AppAbout,
};

// Searches depth first in table order and returns the first Command entry with the id, so a
// command listed twice yields its first place. Separators and the recent-file slot are skipped.
const MenuEntry* FindIn(std::span<const MenuEntry> entries, CommandId id) noexcept {
    for (const MenuEntry& entry : entries) {
        switch (entry.kind) {
            case MenuEntryKind::Command:
                if (entry.command == id) return &entry;
                break;
            case MenuEntryKind::Submenu:
                if (const MenuEntry* found = FindIn(entry.children, id)) return found;
                break;
            case MenuEntryKind::Separator:
            case MenuEntryKind::RecentFiles:
                break;
        }
    }
    return nullptr;
}

}  // namespace

std::span<const Menu> MainMenuBar() noexcept { return kMenuBar; }

std::span<const MenuEntry> ListPopupMenu() noexcept { return kListPopup; }

const MenuEntry* FindMenuBarEntry(CommandId id) noexcept {
    // Only the menu bar is searched. For example, CbwCswSearchNext is found under the search
    // menu's "CBW/CSW サーチ" submenu, never in the pop-up's own copy.
    for (const Menu& menu : kMenuBar) {
        if (const MenuEntry* found = FindIn(menu.entries, id)) return found;
    }
    return nullptr;
}

// Each nullopt in the span stands for a separator.
std::span<const std::optional<CommandId>> StandardToolbar() noexcept { return kToolbar; }

std::string RecentFileMenuText(std::size_t index, std::string_view path) {
    // The leading "&" makes the digit the mnemonic. For example, index 0 with path "C:\a&b" gives
    // "&1 C:\a&&b". Only indices 0 to 8 give a single digit.
    std::string text = "&";
    text += std::to_string(index + 1);
    text += ' ';
    for (const char c : path) {
        // Doubling each "&" shows it literally instead of marking a mnemonic.
        if (c == '&') text += '&';
        text += c;
    }
    return text;
}

}  // namespace tenrec::frame
