#pragma once
// The settings dialog's "リセット": the saved layout of menus, tool bars and keys is forgotten.

#include <cstdint>

namespace tenrec::monitoring {

/// Deletes the profile's "Workspace" subkey with everything below it when it exists. 0 or a
/// Win32 code (0 when there was nothing to delete). The program deletes it once more at exit,
/// after the window saved its state (the caller requests that).
[[nodiscard]] std::uint32_t DeleteSavedWorkspace();

}  // namespace tenrec::monitoring
