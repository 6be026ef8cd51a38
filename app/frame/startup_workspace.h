#pragma once
// The window layout kept in the profile subkey "Workspace" (window geometry and the state
// of the tool bars and docking panes), and the menu reset that forgets it.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tenrec::frame {

inline constexpr std::string_view kWorkspaceSubkey = "Workspace";

/// What the window saves of itself: two opaque blobs from the window toolkit.
struct WindowWorkspace {
    std::vector<std::uint8_t> geometry;
    std::vector<std::uint8_t> state;

    friend bool operator==(const WindowWorkspace&, const WindowWorkspace&) = default;
};

/// The saved layout, or nothing when none is saved (first start, or after a reset).
[[nodiscard]] std::optional<WindowWorkspace> ReadWorkspace();

/// Saves the layout at exit. 0 or a Win32 code.
[[nodiscard]] std::uint32_t WriteWorkspace(const WindowWorkspace& workspace);

/// The settings dialog's menu reset: the next start uses the default window layout. The saved
/// layout is deleted at exit after the window has saved its state, so that save cannot undo it.
void RequestWorkspaceReset() noexcept;
[[nodiscard]] bool WorkspaceResetRequested() noexcept;

/// At exit, after WriteWorkspace: deletes the "Workspace" subkey when a reset was requested
/// during this run (and clears the request). 0 or a Win32 code; 0 when there was nothing to do.
[[nodiscard]] std::uint32_t ApplyWorkspaceResetAtExit();

}  // namespace tenrec::frame
