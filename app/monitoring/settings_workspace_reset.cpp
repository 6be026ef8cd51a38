/*
 * Forgets the saved window layout by deleting the "Workspace" subtree of the application's profile
 * key under HKEY_CURRENT_USER.
 */
#include "app/monitoring/settings_workspace_reset.h"

#include "platform/win32/error_codes.h"
#include "platform/win32/registry_api.h"
#include "protocol/registry_values.h"

namespace tenrec::monitoring {

std::uint32_t DeleteSavedWorkspace() {
    win32::RegKey profile;
    if (win32::RegOpenKeyEx(win32::HKEY_CURRENT_USER, protocol::kAppProfileKey, profile) !=
        win32::ERROR_SUCCESS) {
        return win32::ERROR_SUCCESS;  // no profile, so no saved layout
    }
    const std::uint32_t err = win32::RegDeleteTree(profile, "Workspace");
    // A subkey that is already gone counts as deleted, so a repeat call, such as the one at exit,
    // returns 0.
    return err == win32::ERROR_FILE_NOT_FOUND ? win32::ERROR_SUCCESS : err;
}

}  // namespace tenrec::monitoring
