#pragma once
// The main window's command identifiers. The numbers are the resource ids the commands have
// always had where they are known; commands that had none here take numbers from 32880 up,
// clear of every id in use.

#include <cstddef>
#include <cstdint>

namespace tenrec::frame {

enum class CommandId : std::uint16_t {
    // File
    FileNew = 57600,  // "閉じる": empties the window
    FileOpen = 57601,
    FileSave = 57603,
    FileSaveAs = 57604,
    RecentFile1 = 57616,  // the four entries of the recent-file list
    RecentFile2 = 57617,
    RecentFile3 = 57618,
    RecentFile4 = 57619,
    AppExit = 57665,
    ExportPacketCsv = 32861,
    ExportCdbCsv = 32862,
    ImportPcap = 32899,
    ExportPcap = 32900,

    // Monitoring and processing
    MonitorStart = 32772,
    MonitorStop = 32773,  // also stops an analysis
    DisplayPause = 32774,
    EndBootLog = 32856,  // ends logging from device connection
    Filter = 32897,
    Settings = 32898,

    // View
    ClockTime = 32872,

    // Search
    SearchData = 32880,
    SearchDataLength = 32881,
    SearchEndpoint = 32882,
    SearchSetupPacket = 32883,
    SearchUrbFunction = 32884,
    SearchUrbStatus = 32885,
    SearchSequenceNo = 32886,
    SearchCbwCdb = 32887,
    SearchRepeatNext = 32888,
    SearchRepeatPrev = 32889,
    CbwCswSearchNext = 32825,
    CbwCswSearchPrev = 32828,
    CswErrorNext = 32890,
    CswErrorPrev = 32891,

    // Jumps and marks
    JumpPacketNumber = 32892,
    JumpTrigger = 32893,
    JumpCorrespondingPacket = 32816,
    JumpCorrespondingCbwCsw = 32830,
    ToggleMark = 32817,
    MarkSearchNext = 32894,
    MarkSearchPrev = 32895,
    MarkSearchDialog = 32896,

    // Help
    AppAbout = 32853,  // the title window as version information

    // The toolbar's customize button. Qt offers no customization dialog, so the window has no
    // item for it; the id is kept so that the state function covers it.
    ToolbarCustomize = 126,
};

/// Every command, in menu order; for tables and tests that must cover them all.
inline constexpr CommandId kAllCommands[] = {
    CommandId::FileNew,
    CommandId::FileOpen,
    CommandId::FileSave,
    CommandId::FileSaveAs,
    CommandId::ExportPacketCsv,
    CommandId::ExportCdbCsv,
    CommandId::ImportPcap,
    CommandId::ExportPcap,
    CommandId::RecentFile1,
    CommandId::RecentFile2,
    CommandId::RecentFile3,
    CommandId::RecentFile4,
    CommandId::AppExit,
    CommandId::MonitorStart,
    CommandId::MonitorStop,
    CommandId::DisplayPause,
    CommandId::EndBootLog,
    CommandId::Filter,
    CommandId::Settings,
    CommandId::ClockTime,
    CommandId::SearchData,
    CommandId::SearchDataLength,
    CommandId::SearchEndpoint,
    CommandId::SearchSetupPacket,
    CommandId::SearchUrbFunction,
    CommandId::SearchUrbStatus,
    CommandId::SearchSequenceNo,
    CommandId::SearchCbwCdb,
    CommandId::SearchRepeatNext,
    CommandId::SearchRepeatPrev,
    CommandId::CbwCswSearchNext,
    CommandId::CbwCswSearchPrev,
    CommandId::CswErrorNext,
    CommandId::CswErrorPrev,
    CommandId::JumpPacketNumber,
    CommandId::JumpTrigger,
    CommandId::JumpCorrespondingPacket,
    CommandId::JumpCorrespondingCbwCsw,
    CommandId::ToggleMark,
    CommandId::MarkSearchNext,
    CommandId::MarkSearchPrev,
    CommandId::MarkSearchDialog,
    CommandId::AppAbout,
    CommandId::ToolbarCustomize,
};

/// The recent-file command of entry `index` (0..3).
[[nodiscard]] constexpr CommandId RecentFileCommand(std::size_t index) noexcept {
    return static_cast<CommandId>(static_cast<std::size_t>(CommandId::RecentFile1) + index);
}

/// The entry index (0..3) of a recent-file command, or -1 for any other command.
[[nodiscard]] constexpr int RecentFileIndex(CommandId id) noexcept {
    const int offset = static_cast<int>(id) - static_cast<int>(CommandId::RecentFile1);
    return offset >= 0 && offset < 4 ? offset : -1;
}

}  // namespace tenrec::frame
