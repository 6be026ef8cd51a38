#pragma once
// Which commands the main window offers, decided from its state alone: the menus, the toolbar
// and the pop-up menu apply this after every change.

#include <string_view>

#include "app/frame/command_ids.h"

namespace tenrec::frame {

/// What the selected list row holds, for the commands that jump between the wrappers of a
/// Bulk-Only command.
enum class SelectedWrapper : std::uint8_t { None, Cbw, Csw };

/// The frame's state as the commands see it.
struct FrameState {
    bool monitoring = false;      // a monitoring run's threads are capturing
    bool runBusy = false;         // a run is being set up (start dialog), saved or opened: nothing
                                  // records, so nothing to stop or pause, yet nothing else may start
    bool analysing = false;       // an analysis thread is building the index
    bool dataFileLoaded = false;  // a data file is open and indexed or being indexed
    bool streamEmpty = true;      // the open data file has no record stream
    bool bulkOnlyDevice = false;  // the capture's device is mass storage with the Bulk-Only transport
    bool bootLogActive = false;   // some device is logging since its connection
    bool displayPaused = false;   // the live list is frozen
    bool clockMode = false;       // times shown as time of day
    SelectedWrapper selected = SelectedWrapper::None;

    friend bool operator==(const FrameState&, const FrameState&) = default;
};

/// Neither monitoring nor analysing nor between the steps of a run: the state in which the
/// document may change.
[[nodiscard]] constexpr bool IsIdle(const FrameState& state) noexcept {
    return !state.monitoring && !state.analysing && !state.runBusy;
}

struct CommandState {
    bool enabled = false;
    bool checked = false;
    /// A text that replaces the menu's own for now (the stop command names what it stops);
    /// empty to keep the menu's text.
    std::string_view text;

    friend bool operator==(const CommandState&, const CommandState&) = default;
};

/// Texts of the stop command while monitoring and while analysing.
inline constexpr std::string_view kStopMonitoringText = "モニタリング終了";
inline constexpr std::string_view kStopAnalysisText = "解析中断";

/// The state of command `id` in frame state `state`.
[[nodiscard]] CommandState CommandStateOf(CommandId id, const FrameState& state) noexcept;

/// Whether `id` shows a check mark when checked.
[[nodiscard]] bool IsCheckable(CommandId id) noexcept;

}  // namespace tenrec::frame
