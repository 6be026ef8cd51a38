/*
 * Chooses the per-user runtime folder and creates folders there that only this user may write to.
 */
#include "platform/win32/runtime_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/win32/error_codes.h"

namespace tenrec::win32::detail {

std::filesystem::path RuntimeDirectory() {
    // Only an absolute XDG_RUNTIME_DIR is used; an unset, empty or relative value falls back to
    // /tmp/tenrec-<euid>.
    if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir != nullptr && *dir == '/') {
        return std::filesystem::path(dir) / "tenrec";
    }
    return std::filesystem::path("/tmp") / ("tenrec-" + std::to_string(::geteuid()));
}

std::uint32_t EnsurePrivateFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    if (folder.has_parent_path() && folder.parent_path() != folder) {
        // Errors here are dropped into `ec`; any resulting problem surfaces at the mkdir or lstat
        // below.
        std::filesystem::create_directories(folder.parent_path(), ec);
    }
    // EEXIST is accepted so that a folder already there still goes through the checks below.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return Win32ErrorFromPathErrno(errno, folder);
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) return Win32ErrorFromPathErrno(errno, folder);
    // Someone else's folder, or one others can write into, could hold their links and files.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 0022) != 0)
        return ERROR_ACCESS_DENIED;
    return ERROR_SUCCESS;
}

}  // namespace tenrec::win32::detail
