/*
 * Checks the menu model: the main menu bar holds each command once, with exact texts and
 * accelerators. It also pins which menu holds which command, the list popup's layout, the standard
 * toolbar, and the recent-file text and index helpers. CountCommands walks the nested entries
 * recursively and tallies commands per id, so several tests share one traversal.
 */
#include "app/frame/menu_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace tenrec::frame {
namespace {

using C = CommandId;

// Recurses into submenus and expects each to have children; a RecentFiles placeholder is tallied
// separately from commands and separators add nothing.
void CountCommands(std::span<const MenuEntry> entries, std::map<C, int>& counts, int& recentLists) {
    for (const MenuEntry& entry : entries) {
        switch (entry.kind) {
            case MenuEntryKind::Command:
                ++counts[entry.command];
                break;
            case MenuEntryKind::Submenu:
                EXPECT_FALSE(entry.children.empty()) << entry.text;
                CountCommands(entry.children, counts, recentLists);
                break;
            case MenuEntryKind::RecentFiles:
                ++recentLists;
                break;
            case MenuEntryKind::Separator:
                break;
        }
    }
}

// The bar must hold exactly one recent-file placeholder and every command exactly once.
// ToolbarCustomize and the four recent-file commands (RecentFileIndex 0 to 3) must not appear at
// all.
TEST(MenuModelTest, MenuBarHoldsEveryCommandOnce) {
    std::map<C, int> counts;
    int recentLists = 0;
    for (const Menu& menu : MainMenuBar()) CountCommands(menu.entries, counts, recentLists);
    EXPECT_EQ(recentLists, 1);
    for (const C id : kAllCommands) {
        const bool inMenus = id != C::ToolbarCustomize && RecentFileIndex(id) < 0;
        // operator[] inserts zero for an id never seen, so an absent command compares as a count
        // of 0.
        EXPECT_EQ(counts[id], inMenus ? 1 : 0) << static_cast<int>(id);
    }
}

// Text keeps the & that marks the mnemonic; an empty accelerator means the entry has no shortcut.
struct TextCase {
    C id;
    std::string text;
    std::string accelerator;
};

TEST(MenuModelTest, MenuBarTextsAndKeys) {
    const std::vector<TextCase> cases = {
        {C::FileNew, "閉じる(&N)", "Ctrl+N"},
        {C::FileOpen, "開く(&O)...", "Ctrl+O"},
        {C::FileSave, "上書き保存(&S)", "Ctrl+S"},
        {C::FileSaveAs, "名前を付けて保存(&A)...", ""},
        {C::ExportPacketCsv, "パケット情報を CSV 形式で書き出し...", ""},
        {C::ExportCdbCsv, "BulkOnly MassStorage プロトコルの CDB ログを CSV形式で書き出し...", ""},
        {C::ImportPcap, "Import pcap...", ""},
        {C::ExportPcap, "Export pcap...", ""},
        {C::MonitorStart, "モニタリング開始...", ""},
        {C::MonitorStop, "モニタリング終了", ""},
        {C::DisplayPause, "表示PAUSEモード", ""},
        {C::EndBootLog, "デバイス接続時ロギングモードの終了...", ""},
        {C::Filter, "フィルタ...", ""},
        {C::ClockTime, "時刻表示(ClockTime)", ""},
        {C::AppAbout, "バージョン情報 ...", ""},
        {C::SearchData, "データ サーチ...", ""},
        {C::SearchDataLength, "転送データ長 サーチ...", ""},
        {C::SearchEndpoint, "エンドポイント サーチ...", ""},
        {C::SearchSetupPacket, "Setup Packet サーチ...", ""},
        {C::SearchUrbFunction, "URB Function サーチ...", ""},
        {C::SearchUrbStatus, "URB Status サーチ...", "Ctrl+E"},
        {C::SearchSequenceNo, "シーケンス番号 サーチ...", ""},
        {C::SearchCbwCdb, "CBW CDB サーチ...", ""},
        {C::SearchRepeatNext, "後（次）方向サーチ", "F3"},
        {C::SearchRepeatPrev, "前方向サーチ", "Ctrl+F3"},
        {C::JumpPacketNumber, "指定パケット ジャンプ...", "Ctrl+J"},
        {C::JumpTrigger, "トリガ位置 ジャンプ", "Ctrl+T"},
        {C::JumpCorrespondingPacket, "対応するパケット にジャンプ", "Ctrl+R"},
        {C::JumpCorrespondingCbwCsw, "対応する CBW/CSW にジャンプ", "Ctrl+W"},
        {C::ToggleMark, "マーキング", "Ctrl+M"},
        {C::CbwCswSearchNext, "次方向", ""},
        {C::CswErrorPrev, "前方向", ""},
        {C::MarkSearchNext, "次（後）方向", ""},
    };
    // ASSERT_NE stops the test before an absent entry is dereferenced.
    for (const TextCase& c : cases) {
        const MenuEntry* entry = FindMenuBarEntry(c.id);
        ASSERT_NE(entry, nullptr) << c.text;
        EXPECT_EQ(entry->text, c.text);
        EXPECT_EQ(entry->accelerator, c.accelerator) << c.text;
    }
}

// Groups the ids found under each top-level menu title, only the keys of each menu's own tally are
// used.
TEST(MenuModelTest, NamedMenusHoldTheirCommands) {
    std::map<std::string, std::vector<C>> byMenu;
    for (const Menu& menu : MainMenuBar()) {
        std::map<C, int> counts;
        int recent = 0;
        CountCommands(menu.entries, counts, recent);
        for (const auto& [id, n] : counts) byMenu[std::string(menu.title)].push_back(id);
    }
    const auto has = [&](const std::string& menu, C id) {
        const auto& ids = byMenu[menu];
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    };
    EXPECT_TRUE(has("処理", C::Filter));
    EXPECT_TRUE(has("処理", C::EndBootLog));
    EXPECT_TRUE(has("ヘルプ", C::AppAbout));
    EXPECT_TRUE(has("サーチ", C::SearchData));
    // The settings command is the last item of "処理".
    for (const Menu& menu : MainMenuBar()) {
        if (menu.title != "処理") continue;
        EXPECT_EQ(menu.entries.back().command, C::Settings);
    }
}

// The popup has a fixed five-entry layout: two commands, a separator, the wrapper jump, and a
// two-entry CBW/CSW search submenu.
TEST(MenuModelTest, ListPopupMenu) {
    const auto popup = ListPopupMenu();
    ASSERT_EQ(popup.size(), 5u);
    EXPECT_EQ(popup[0].command, C::ToggleMark);
    EXPECT_EQ(popup[0].text, "このパケットをマーク または マーク解除");
    EXPECT_EQ(popup[1].command, C::JumpCorrespondingPacket);
    EXPECT_EQ(popup[1].text, "対応するパケット（シーケンス）にジャンプ");
    EXPECT_EQ(popup[2].kind, MenuEntryKind::Separator);
    EXPECT_EQ(popup[3].command, C::JumpCorrespondingCbwCsw);
    EXPECT_EQ(popup[3].text, "対応する CBW/CSW にジャンプ");
    ASSERT_EQ(popup[4].kind, MenuEntryKind::Submenu);
    EXPECT_EQ(popup[4].text, "CBW/CSW サーチ");
    ASSERT_EQ(popup[4].children.size(), 2u);
    EXPECT_EQ(popup[4].children[0].command, C::CbwCswSearchNext);
    EXPECT_EQ(popup[4].children[0].text, "次方向");
    EXPECT_EQ(popup[4].children[1].command, C::CbwCswSearchPrev);
    EXPECT_EQ(popup[4].children[1].text, "前方向");
}

// A nullopt stands for a separator between toolbar buttons.
TEST(MenuModelTest, StandardToolbar) {
    const std::vector<std::optional<C>> expected = {C::MonitorStart, C::MonitorStop, C::DisplayPause,
                                                    std::nullopt, C::AppAbout};
    const auto toolbar = StandardToolbar();
    EXPECT_EQ(std::vector<std::optional<C>>(toolbar.begin(), toolbar.end()), expected);
}

// Checked at compile time, so the title must be a constant expression.
static_assert(kStandardToolbarTitle == "標準");

// Index 0 is shown as &1 and index 3 as &4; an & in the path is doubled so it is not taken as a
// mnemonic. The command and index helpers must round-trip for 0 to 3, and a non-recent command
// maps to -1.
TEST(MenuModelTest, RecentFileTexts) {
    EXPECT_EQ(RecentFileMenuText(0, "/tmp/a.ZBu"), "&1 /tmp/a.ZBu");
    EXPECT_EQ(RecentFileMenuText(3, "/tmp/R&D.ZBu"), "&4 /tmp/R&&D.ZBu");
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(RecentFileIndex(RecentFileCommand(i)), static_cast<int>(i));
    EXPECT_EQ(RecentFileIndex(C::FileOpen), -1);
}

}  // namespace
}  // namespace tenrec::frame
