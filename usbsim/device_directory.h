#pragma once
// The directory where control devices appear: private to the user, and cleared of
// sockets a crashed run left behind.

#include <filesystem>
#include <string>

namespace tenrec::usbsim {

/// The per-user default: TENREC_DEVICE_DIR, else $XDG_RUNTIME_DIR/tenrec/devices, else
/// /tmp/tenrec-<uid>/devices.
[[nodiscard]] std::filesystem::path DefaultDeviceDirectory();

/// Creates `directory` (mode 0700) or checks it: it must be a directory owned by this user;
/// wider permissions are narrowed to 0700. Then removes stale control sockets, their links
/// and a stale usbsim control socket. False with `error` when the directory cannot be used
/// or another usbsim is serving it.
[[nodiscard]] bool PrepareDeviceDirectory(const std::filesystem::path& directory, std::string& error);

/// The name of usbsim's own control socket in the device directory.
inline constexpr const char* kControlSocketName = "usbsim.ctl";

}  // namespace tenrec::usbsim
