#pragma once
// The kernel's names. Device names and symbolic links share one case-insensitive
// namespace. "\DosDevices\NAME" (also spelled "\??\NAME") is what user mode can
// open: such a device is served as the control device `<device directory>/NAME`
// (a Unix socket, see platform/devio), and a symbolic link "\DosDevices\LINK" is a
// symlink `<device directory>/LINK` beside it. A link to a device that has no
// \DosDevices name of its own (e.g. "\Device\X") serves the device at the link's
// path instead.

#include <filesystem>

#include "platform/kernel/types.h"

namespace tenrec::kernel {

/// Where control devices appear. Default: TENREC_DEVICE_DIR, else
/// $XDG_RUNTIME_DIR/tenrec/devices, else /tmp/tenrec-<uid>/devices. Created (mode 0700)
/// when the first device is published; a directory another user owns is refused
/// (STATUS_ACCESS_DENIED), since devio lets the directory's owner connect. Changing it
/// affects devices created afterwards; an empty path restores the default.
void SetDeviceDirectory(std::filesystem::path directory);
[[nodiscard]] std::filesystem::path DeviceDirectory();

/// Creates `symbolicLinkName` for the device named `deviceName` (which must exist).
/// STATUS_OBJECT_NAME_COLLISION when the link name is taken, STATUS_OBJECT_NAME_NOT_FOUND
/// when the device name is unknown.
NTSTATUS IoCreateSymbolicLink(PUNICODE_STRING symbolicLinkName, PUNICODE_STRING deviceName) noexcept;
/// STATUS_OBJECT_NAME_NOT_FOUND when there is no such link.
NTSTATUS IoDeleteSymbolicLink(PUNICODE_STRING symbolicLinkName) noexcept;

}  // namespace tenrec::kernel
