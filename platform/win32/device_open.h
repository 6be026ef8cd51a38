#pragma once
// CreateFile's path for control devices.

#include <filesystem>

#include "platform/win32/files.h"

namespace tenrec::win32::detail {

/// Opens a handle on the control device served at `socket`. A missing or gone
/// device gives ERROR_FILE_NOT_FOUND; a refused open the translation of the
/// driver's status.
[[nodiscard]] FileHandle OpenControlDevice(const std::filesystem::path& socket);

}  // namespace tenrec::win32::detail
