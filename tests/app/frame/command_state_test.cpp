/*
 * Checks which commands CommandStateOf enables in each frame state, and also its stop-command text
 * and check marks. Each case's expected set is built by joining shared groups: idle, navigation,
 * writing and Bulk-Only. The test walks every id in kAllCommands, so a command that is enabled but
 * not listed fails just as a listed one that is disabled. The checkable set is pinned to exactly
 * DisplayPause and ClockTime.
 */
#include "app/frame/command_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

namespace tenrec::frame {
namespace {

using C = CommandId;

// Enabled in every idle state, with or without a capture.
const std::vector<C> kIdle = {C::FileNew,         C::FileOpen,    C::RecentFile1, C::RecentFile2,
                              C::RecentFile3,     C::RecentFile4, C::AppExit,     C::ImportPcap,
                              C::MonitorStart,    C::Settings,    C::AppAbout,    C::ClockTime,
                              C::ToolbarCustomize};
// Added by a loaded capture.
const std::vector<C> kNavigation = {C::Filter,
                                    C::SearchData,
                                    C::SearchDataLength,
                                    C::SearchEndpoint,
                                    C::SearchSetupPacket,
                                    C::SearchUrbFunction,
                                    C::SearchUrbStatus,
                                    C::SearchSequenceNo,
                                    C::SearchRepeatNext,
                                    C::SearchRepeatPrev,
                                    C::JumpPacketNumber,
                                    C::JumpTrigger,
                                    C::JumpCorrespondingPacket,
                                    C::ToggleMark,
                                    C::MarkSearchNext,
                                    C::MarkSearchPrev,
                                    C::MarkSearchDialog};
// Added by a loaded capture with a record stream.
const std::vector<C> kWriting = {C::FileSave, C::FileSaveAs, C::ExportPacketCsv, C::ExportPcap};
// Added by a Bulk-Only device.
const std::vector<C> kBulkOnly = {C::ExportCdbCsv,     C::SearchCbwCdb, C::CbwCswSearchNext,
                                  C::CbwCswSearchPrev, C::CswErrorNext, C::CswErrorPrev};

// Appends the groups in order without removing duplicates; the test only asks whether an id is
// present, so neither order nor repeats matter.
std::vector<C> Join(std::initializer_list<std::vector<C>> parts) {
    std::vector<C> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Base state for the loaded cases: a data file is open and its record stream holds records, which
// is what brings in the writing group.
FrameState Loaded() {
    FrameState s;
    s.dataFileLoaded = true;
    s.streamEmpty = false;
    return s;
}

// The name becomes the test suffix through the instantiation lambda; enabled lists every command
// expected on, and all others are expected off.
struct Case {
    std::string name;
    FrameState state;
    std::vector<C> enabled;
};

std::vector<Case> Cases() {
    FrameState analysing = Loaded();
    analysing.analysing = true;
    FrameState monitoring;
    monitoring.monitoring = true;
    monitoring.bootLogActive = true;
    FrameState loadedBulk = Loaded();
    loadedBulk.bulkOnlyDevice = true;
    // A Bulk-Only capture with a CSW selected; only here is JumpCorrespondingCbwCsw expected on.
    FrameState onCbw = loadedBulk;
    onCbw.selected = SelectedWrapper::Csw;
    // A wrapper is selected but the device is not Bulk-Only, so neither the Bulk-Only group nor
    // the wrapper jump may appear.
    FrameState wrapperOfOtherDevice = Loaded();
    wrapperOfOtherDevice.selected = SelectedWrapper::Cbw;
    // With an empty stream the writing group and ExportCdbCsv drop out, but the five Bulk-Only
    // searches stay.
    FrameState emptyStream = Loaded();
    emptyStream.streamEmpty = true;
    emptyStream.bulkOnlyDevice = true;
    FrameState bootLog;
    bootLog.bootLogActive = true;
    // The start dialog is open, or a run's capture is being saved: nothing records yet or any more.
    FrameState runBeingSetUp = Loaded();
    runBeingSetUp.runBusy = true;
    runBeingSetUp.bootLogActive = true;
    // Analysing outweighs the Bulk-Only and boot-log flags: the expected set matches plain
    // Analysing.
    FrameState analysingBulkBootLog = analysing;
    analysingBulkBootLog.bulkOnlyDevice = true;
    analysingBulkBootLog.bootLogActive = true;

    return {
        {"Empty", FrameState{}, kIdle},
        {"EmptyWithDeviceLogging", bootLog, Join({kIdle, {C::EndBootLog}})},
        {"Analysing", analysing, {C::MonitorStop, C::ToolbarCustomize}},
        {"AnalysingBulkOnlyWhileLogging", analysingBulkBootLog, {C::MonitorStop, C::ToolbarCustomize}},
        {"Monitoring", monitoring, {C::MonitorStop, C::DisplayPause, C::ToolbarCustomize}},
        {"RunBeingSetUpOrSaved", runBeingSetUp, {C::ToolbarCustomize}},
        {"Loaded", Loaded(), Join({kIdle, kNavigation, kWriting})},
        {"LoadedBulkOnly", loadedBulk, Join({kIdle, kNavigation, kWriting, kBulkOnly})},
        {"LoadedBulkOnlyOnWrapper", onCbw,
         Join({kIdle, kNavigation, kWriting, kBulkOnly, {C::JumpCorrespondingCbwCsw}})},
        {"WrapperOfOtherDevice", wrapperOfOtherDevice, Join({kIdle, kNavigation, kWriting})},
        {"LoadedEmptyStream", emptyStream,
         Join({kIdle,
               kNavigation,
               {C::SearchCbwCdb, C::CbwCswSearchNext, C::CbwCswSearchPrev, C::CswErrorNext,
                C::CswErrorPrev}})},
    };
}

class CommandStateTest : public ::testing::TestWithParam<Case> {};

// A failure prints the command as its integer value so the offending enumerator can be found.
TEST_P(CommandStateTest, EnablesExactlyTheCommandsOfTheState) {
    const Case& c = GetParam();
    for (const C id : kAllCommands) {
        const bool expected = std::find(c.enabled.begin(), c.enabled.end(), id) != c.enabled.end();
        EXPECT_EQ(CommandStateOf(id, c.state).enabled, expected) << "command " << static_cast<int>(id);
    }
}

INSTANTIATE_TEST_SUITE_P(States, CommandStateTest, ::testing::ValuesIn(Cases()),
                         [](const auto& param) { return param.param.name; });

// The cases set monitoring and analysing one at a time; the text is empty when neither is set.
TEST(CommandStateTest, StopCommandNamesWhatItStops) {
    FrameState s;
    EXPECT_EQ(CommandStateOf(C::MonitorStop, s).text, "");
    s.monitoring = true;
    EXPECT_EQ(CommandStateOf(C::MonitorStop, s).text, "モニタリング終了");
    s.monitoring = false;
    s.analysing = true;
    EXPECT_EQ(CommandStateOf(C::MonitorStop, s).text, "解析中断");
}

TEST(CommandStateTest, CheckMarksFollowPauseAndClockMode) {
    FrameState s;
    s.monitoring = true;
    EXPECT_FALSE(CommandStateOf(C::DisplayPause, s).checked);
    s.displayPaused = true;
    EXPECT_TRUE(CommandStateOf(C::DisplayPause, s).checked);
    s = {};
    s.clockMode = true;
    EXPECT_TRUE(CommandStateOf(C::ClockTime, s).checked);
    s.analysing = true;  // the mark stays while the command is unavailable
    // The braces give a disabled but still-checked state whose last field is value-initialised.
    EXPECT_EQ(CommandStateOf(C::ClockTime, s), (CommandState{false, true, {}}));
    // Only these two commands are checkable; every other id must report false.
    for (const C id : kAllCommands) {
        EXPECT_EQ(IsCheckable(id), id == C::DisplayPause || id == C::ClockTime) << static_cast<int>(id);
    }
}

}  // namespace
}  // namespace tenrec::frame
