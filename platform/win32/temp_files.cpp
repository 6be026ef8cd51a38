/*
 * Supplies the temporary folders and GetTempFileName-style names on a POSIX host.
 * GetApplicationTempFolder builds its per-user folder on top of GetTempPath, while GetTempFileName
 * works on any folder it is given. Every failure is reported through SetLastError as a Win32 code.
 */
#include "platform/win32/temp_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/win32/error_codes.h"
#include "platform/win32/runtime_dir.h"

namespace tenrec::win32 {
namespace {

// Builds the name as the prefix's first three characters, the number in upper-case hex, then
// ".TMP". For example, prefix "test" with number 0x2A gives "tes2A.TMP". Callers pass at most
// 0xFFFF, so the hex part is at most four digits.
std::string TempFileName(std::string_view prefix, std::uint32_t number) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%X", number);
    std::string name(prefix.substr(0, 3));
    name += hex;
    name += ".TMP";
    return name;
}

}  // namespace

bool GetTempPath(std::string& path) {
    const char* dir = std::getenv("TMPDIR");
    path = (dir != nullptr && *dir != '\0') ? dir : "/tmp";
    // path cannot be empty here, because an empty TMPDIR falls back to "/tmp".
    if (path.front() != '/') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (path.back() != '/') path += '/';
    return true;
}

bool GetApplicationTempFolder(std::string& folder) {
    std::string base;
    if (!GetTempPath(base)) return false;
    // The folder is keyed by effective uid, for example "/tmp/tenrec-1000/".
    folder = base + "tenrec-" + std::to_string(::geteuid()) + "/";
    // The trailing '/' is dropped before the check, so it sees "/tmp/tenrec-1000".
    if (const std::uint32_t err = detail::EnsurePrivateFolder(folder.substr(0, folder.size() - 1));
        err != ERROR_SUCCESS) {
        SetLastError(err);
        return false;
    }
    return true;
}

std::uint32_t GetTempFileName(const std::filesystem::path& folder, std::string_view prefix,
                              std::uint32_t unique, std::filesystem::path& name) {
    if (unique != 0) {
        // Only the low 16 bits count: 0x12345 forms the name with 2345. No file is touched.
        name = folder / TempFileName(prefix, unique & 0xFFFF);
        return unique & 0xFFFF;
    }
    // Start from a number that differs between processes and calls, then probe upwards.
    const auto seed =
        static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        static_cast<std::uint32_t>(::getpid()) * 2654435761u;
    // Tries up to 0xFFFF numbers in turn, starting from the seed.
    for (std::uint32_t i = 0; i < 0xFFFF; ++i) {
        // If seed % 0xFFFF is 0xFFFE, the first try is 0xFFFF and the next wraps around to 1.
        const std::uint32_t number = ((seed + i) % 0xFFFF) + 1;  // 1..0xFFFF; 0 means failure
        const std::filesystem::path candidate = folder / TempFileName(prefix, number);
        // O_EXCL makes the create fail with EEXIST when the name is taken, so claiming a name is
        // atomic. The empty file, with mode 0600, is closed and left on disk for the caller.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            name = candidate;
            return number;
        }
        // Any error other than a taken name stops probing at once.
        if (errno != EEXIST) {
            SetLastError(Win32ErrorFromPathErrno(errno, candidate));
            return 0;
        }
    }
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}

}  // namespace tenrec::win32
