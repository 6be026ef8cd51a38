#pragma once
// Where Windows file paths land on Linux. A drive letter X maps to the folder
// `<drive root>/x` (lower-case letter). The drive root is TENREC_DRIVE_ROOT, else
// $XDG_DATA_HOME/tenrec/drives, else ~/.local/share/tenrec/drives. Drive C always
// exists (its folder is created on first use); another drive exists when its
// folder does.
//
// Accepted forms: "\??\C:\dir\file", "\DosDevices\C:\dir\file", "C:\dir\file"
// ("/" also separates). Components "." and "..", empty components, and the
// characters < > : " | ? * and control characters are refused, so a path never
// leaves its drive's folder.

#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/kernel/types.h"

namespace tenrec::kernel {

/// An empty path restores the default.
void SetDriveRoot(std::filesystem::path root);
[[nodiscard]] std::filesystem::path DriveRoot();

struct MappedPath {
    NTSTATUS status = 0;  // STATUS_SUCCESS, or why the path has no Linux counterpart
    std::filesystem::path path;
};

/// Maps a Windows path onto the drive folders. With `caseInsensitive`, each component
/// matches an existing entry that differs only in ASCII case; components that do not
/// exist keep their spelling. STATUS_OBJECT_PATH_SYNTAX_BAD for a path without a drive,
/// STATUS_OBJECT_NAME_INVALID for a bad component, STATUS_OBJECT_PATH_NOT_FOUND for a
/// drive that does not exist.
[[nodiscard]] MappedPath MapWindowsPath(std::u16string_view windowsPath, bool caseInsensitive);

}  // namespace tenrec::kernel
