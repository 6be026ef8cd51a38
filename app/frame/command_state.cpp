/*
 * Decides each command's enabled state, check mark and any replacement text from a FrameState
 * alone, so the menus, toolbar and pop-up agree. Commands that start work or replace the document
 * need the idle state. Writing commands also need a loaded, non-empty stream, and navigation needs
 * a loaded file. Commands for Bulk-Only wrappers are further gated on the device flag.
 */
#include "app/frame/command_state.h"

namespace tenrec::frame {
namespace {

/// A loaded capture that has something to write: save, save as and the exports.
bool HasStreamToWrite(const FrameState& s) noexcept {
    // A loaded file whose streamEmpty is still true keeps save, save as and the exports disabled.
    return IsIdle(s) && s.dataFileLoaded && !s.streamEmpty;
}

/// Searches, jumps, marks and the filter work on an open capture while nothing else runs.
bool CanNavigate(const FrameState& s) noexcept { return IsIdle(s) && s.dataFileLoaded; }

// Unchecked and with empty text, so the menu keeps its own text.
CommandState Enabled(bool enabled) noexcept { return {enabled, false, {}}; }

}  // namespace

CommandState CommandStateOf(CommandId id, const FrameState& s) noexcept {
    switch (id) {
        case CommandId::FileNew:
        case CommandId::FileOpen:
        case CommandId::RecentFile1:
        case CommandId::RecentFile2:
        case CommandId::RecentFile3:
        case CommandId::RecentFile4:
        case CommandId::AppExit:
        case CommandId::ImportPcap:
        case CommandId::MonitorStart:
        case CommandId::Settings:
        case CommandId::AppAbout:
            // These are offered only when idle, since they start work or change the document.
            return Enabled(IsIdle(s));
        case CommandId::FileSave:
        case CommandId::FileSaveAs:
        case CommandId::ExportPacketCsv:
        case CommandId::ExportPcap:
            return Enabled(HasStreamToWrite(s));
        case CommandId::ExportCdbCsv:
            return Enabled(HasStreamToWrite(s) && s.bulkOnlyDevice);
        case CommandId::MonitorStop:
            // When both flags are set, monitoring takes precedence, so the text names the
            // monitoring run.
            if (s.monitoring) return {true, false, kStopMonitoringText};
            if (s.analysing) return {true, false, kStopAnalysisText};
            return Enabled(false);
        case CommandId::DisplayPause:
            // Enabled only while monitoring; the check mark follows displayPaused even while the
            // command is disabled.
            return {s.monitoring, s.displayPaused, {}};
        case CommandId::EndBootLog:
            return Enabled(IsIdle(s) && s.bootLogActive);
        case CommandId::ClockTime:
            return {IsIdle(s), s.clockMode, {}};
        case CommandId::Filter:
        case CommandId::SearchData:
        case CommandId::SearchDataLength:
        case CommandId::SearchEndpoint:
        case CommandId::SearchSetupPacket:
        case CommandId::SearchUrbFunction:
        case CommandId::SearchUrbStatus:
        case CommandId::SearchSequenceNo:
        case CommandId::SearchRepeatNext:
        case CommandId::SearchRepeatPrev:
        case CommandId::JumpPacketNumber:
        case CommandId::JumpTrigger:
        case CommandId::JumpCorrespondingPacket:
        case CommandId::ToggleMark:
        case CommandId::MarkSearchNext:
        case CommandId::MarkSearchPrev:
        case CommandId::MarkSearchDialog:
            return Enabled(CanNavigate(s));
        case CommandId::SearchCbwCdb:
        case CommandId::CbwCswSearchNext:
        case CommandId::CbwCswSearchPrev:
        case CommandId::CswErrorNext:
        case CommandId::CswErrorPrev:
            return Enabled(CanNavigate(s) && s.bulkOnlyDevice);
        case CommandId::JumpCorrespondingCbwCsw:
            // Also needs the selected row to hold a CBW or a CSW.
            return Enabled(CanNavigate(s) && s.bulkOnlyDevice && s.selected != SelectedWrapper::None);
        case CommandId::ToolbarCustomize:
            // Enabled in every state.
            return Enabled(true);
    }
    // Reached only for an id outside the enum, which gets a disabled, unchecked state.
    return {};
}

bool IsCheckable(CommandId id) noexcept {
    return id == CommandId::DisplayPause || id == CommandId::ClockTime;
}

}  // namespace tenrec::frame
