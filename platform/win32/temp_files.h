#pragma once
// The temporary folder and unique temporary file names.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace tenrec::win32 {

/// The system's temporary path: TMPDIR, else "/tmp", always ending in '/'. False
/// with ERROR_INVALID_PARAMETER only when TMPDIR is not an absolute path.
[[nodiscard]] bool GetTempPath(std::string& path);

/// The application's own temporary folder: "<temporary path>tenrec-<uid>/", created
/// with mode 0700 when missing and refused (ERROR_ACCESS_DENIED) when it is a link, not
/// a folder, not owned by this user or open to others. Predictable names such as
/// "test.ZBu" are safe only inside it, since the system folder is shared by all users.
[[nodiscard]] bool GetApplicationTempFolder(std::string& folder);

/// GetTempFileName: "<folder>/<first 3 characters of prefix><hex number>.TMP". With
/// `unique` 0 a number is chosen and the empty file is created atomically (O_EXCL),
/// trying further numbers while names are taken; with a non-zero `unique` the name
/// is only formed. Returns the number used, or 0 with the last error set
/// (ERROR_FILE_EXISTS when every number is taken).
[[nodiscard]] std::uint32_t GetTempFileName(const std::filesystem::path& folder, std::string_view prefix,
                                            std::uint32_t unique, std::filesystem::path& name);

}  // namespace tenrec::win32
