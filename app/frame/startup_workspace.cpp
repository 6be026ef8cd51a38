/*
 * Stores the window layout as two binary values under the profile's workspace subkey. A
 * process-wide flag lets the settings dialog ask for that subkey to be removed at exit.
 * RequestWorkspaceReset only sets the flag; ApplyWorkspaceResetAtExit clears it and deletes the
 * whole subkey.
 */
#include "app/frame/startup_workspace.h"

#include <atomic>
#include <string>

#include "platform/win32/error_codes.h"
#include "platform/win32/registry_api.h"
#include "protocol/registry_values.h"

namespace tenrec::frame {
namespace {

constexpr std::string_view kGeometryValue = "WindowGeometry";
constexpr std::string_view kStateValue = "WindowState";

std::string WorkspacePath() {
    std::string path(protocol::kAppProfileKey);
    path += '\\';
    path += kWorkspaceSubkey;
    return path;
}

// Written by the settings dialog, read at exit; both on the user-interface thread.
std::atomic<bool> g_resetRequested{false};

std::optional<std::vector<std::uint8_t>> ReadBinary(const win32::RegKey& key, std::string_view name) {
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
    // A value of any other type is treated as missing.
    if (win32::RegQueryValueEx(key, name, type, data) != win32::ERROR_SUCCESS || type != win32::REG_BINARY) {
        return std::nullopt;
    }
    return data;
}

}  // namespace

std::optional<WindowWorkspace> ReadWorkspace() {
    win32::RegKey key;
    if (win32::RegOpenKeyEx(win32::HKEY_CURRENT_USER, WorkspacePath(), key) != win32::ERROR_SUCCESS) {
        return std::nullopt;
    }
    auto geometry = ReadBinary(key, kGeometryValue);
    auto state = ReadBinary(key, kStateValue);
    // The layout is absent only when both values are; one missing part comes back as an empty
    // vector.
    if (!geometry && !state) return std::nullopt;
    return WindowWorkspace{geometry.value_or(std::vector<std::uint8_t>{}),
                           state.value_or(std::vector<std::uint8_t>{})};
}

std::uint32_t WriteWorkspace(const WindowWorkspace& workspace) {
    win32::RegKey key;
    if (const std::uint32_t err = win32::RegCreateKeyEx(win32::HKEY_CURRENT_USER, WorkspacePath(), key);
        err != win32::ERROR_SUCCESS) {
        return err;
    }
    // The geometry goes first. When it fails, the state is not written and the geometry's error is
    // returned.
    if (const std::uint32_t err =
            win32::RegSetValueEx(key, kGeometryValue, win32::REG_BINARY, workspace.geometry);
        err != win32::ERROR_SUCCESS) {
        return err;
    }
    return win32::RegSetValueEx(key, kStateValue, win32::REG_BINARY, workspace.state);
}

void RequestWorkspaceReset() noexcept { g_resetRequested.store(true); }

bool WorkspaceResetRequested() noexcept { return g_resetRequested.load(); }

std::uint32_t ApplyWorkspaceResetAtExit() {
    // The exchange clears the flag, so a second call does nothing until another request.
    if (!g_resetRequested.exchange(false)) return win32::ERROR_SUCCESS;
    win32::RegKey profile;
    if (win32::RegOpenKeyEx(win32::HKEY_CURRENT_USER, protocol::kAppProfileKey, profile) !=
        win32::ERROR_SUCCESS) {
        return win32::ERROR_SUCCESS;  // no profile, so no saved layout either
    }
    const std::uint32_t err = win32::RegDeleteTree(profile, kWorkspaceSubkey);
    // A subkey that is already gone means there is nothing to reset, so it counts as success.
    return err == win32::ERROR_FILE_NOT_FOUND ? win32::ERROR_SUCCESS : err;
}

}  // namespace tenrec::frame
