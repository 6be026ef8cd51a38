/*
 * Implements a cross-process named mutex as one lock file per name inside a per-user private
 * folder, with the open descriptor serving as the handle. CreateMutex tells creator from joiner by
 * whether a non-blocking exclusive flock succeeds. The destructor, move assignment and CloseHandle
 * each close the descriptor, which drops its lock, and leave -1 behind so no descriptor is closed
 * twice.
 */
#include "platform/win32/named_mutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/win32/error_codes.h"
#include "platform/win32/runtime_dir.h"

namespace tenrec::win32 {

NamedMutex::~NamedMutex() {
    if (m_fd >= 0) ::close(m_fd);
}

// The source is left at -1 so only one object ever closes the descriptor.
NamedMutex::NamedMutex(NamedMutex&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }

NamedMutex& NamedMutex::operator=(NamedMutex&& other) noexcept {
    if (this == &other) return *this;
    // The descriptor held so far is closed, releasing its lock, before the other's is taken over.
    if (m_fd >= 0) ::close(m_fd);
    m_fd = other.m_fd;
    other.m_fd = -1;
    return *this;
}

NamedMutex CreateMutex(bool initialOwner, std::string_view name) {
    // An embedded NUL would cut the path short at open, so such names are refused like empty ones.
    if (name.empty() || name.find('\0') != std::string_view::npos) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return {};
    }
    std::string fileName(name);
    // Separators are flattened, so "a/b" and "a_b" both map to the lock file "a_b".
    for (char& c : fileName) {
        if (c == '/' || c == '\\') c = '_';
    }
    // These two names would refer to the folder itself or its parent; they become "_." and "_..".
    if (fileName == "." || fileName == "..") fileName.insert(0, "_");
    const std::filesystem::path folder = detail::RuntimeDirectory() / "mutex";
    // The runtime folder is checked before its "mutex" subfolder, so each level must be owned by
    // this user and not writable by group or others.
    if (const std::uint32_t err = detail::EnsurePrivateFolder(detail::RuntimeDirectory());
        err != ERROR_SUCCESS) {
        SetLastError(err);
        return {};
    }
    if (const std::uint32_t err = detail::EnsurePrivateFolder(folder); err != ERROR_SUCCESS) {
        SetLastError(err);
        return {};
    }
    const std::filesystem::path lockPath = folder / fileName;
    // O_NOFOLLOW makes open fail on a symlink at the lock path instead of following it; O_CLOEXEC
    // keeps the descriptor, and its lock, out of exec'd programs.
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        SetLastError(Win32ErrorFromPathErrno(errno, lockPath));
        return {};
    }
    // An exclusive lock we can take means no one else holds the mutex: we created it.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // Without initial ownership keep a shared hold, so others still see it exist.
        if (!initialOwner) ::flock(fd, LOCK_SH);
        SetLastError(ERROR_SUCCESS);
        return NamedMutex(fd);
    }
    // Any failure other than "held elsewhere" closes the descriptor and returns an invalid handle.
    if (errno != EWOULDBLOCK) {
        const int err = errno;
        ::close(fd);
        SetLastError(Win32ErrorFromErrno(err));
        return {};
    }
    // Held elsewhere: join it with a shared hold if the holder only shares it.
    ::flock(fd, LOCK_SH | LOCK_NB);
    SetLastError(ERROR_ALREADY_EXISTS);
    return NamedMutex(fd);
}

bool CloseHandle(NamedMutex& mutex) noexcept {
    if (!mutex.Valid()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    ::close(mutex.m_fd);
    // Marking the handle invalid keeps the destructor from closing the same descriptor again.
    mutex.m_fd = -1;
    return true;
}

}  // namespace tenrec::win32
