#pragma once
// The per-user folders the stand-in keeps its sockets and locks in.

#include <filesystem>

namespace tenrec::win32::detail {

/// $XDG_RUNTIME_DIR/tenrec, else /tmp/tenrec-<uid>.
[[nodiscard]] std::filesystem::path RuntimeDirectory();

/// Creates `folder` (and missing parents) with mode 0700 and checks that it is a real
/// folder owned by this user that no one else may write to. Returns 0 or a Win32 code.
[[nodiscard]] std::uint32_t EnsurePrivateFolder(const std::filesystem::path& folder);

}  // namespace tenrec::win32::detail
