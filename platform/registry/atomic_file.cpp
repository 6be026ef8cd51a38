/*
 * Provides the registry's file layer: a writers' lock, a bounded whole-file read and a
 * write-then-rename replacement. Errors from the system calls are mapped to registry Status
 * values, with separate mappings for reads and writes. Each read and write loop retries on EINTR
 * and handles partial transfers.
 */
#include "platform/registry/atomic_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace tenrec::registry {
namespace {

// Symlink loops from O_NOFOLLOW (ELOOP) count as access denied, and any other errno is reported as
// InvalidData.
Status ReadStatusFromErrno(int err) {
    switch (err) {
        case ENOENT:
            return Status::FileNotFound;
        case EACCES:
        case EPERM:
        case ELOOP:
            return Status::AccessDenied;
        default:
            return Status::InvalidData;
    }
}

Status WriteStatusFromErrno(int err) {
    return (err == EACCES || err == EPERM) ? Status::AccessDenied : Status::WriteFault;
}

// write may accept fewer bytes than asked, so the loop advances by n until the whole view is out.
bool WriteAll(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t n = ::write(fd, content.data(), content.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        content.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

WriterLock::WriterLock(const std::filesystem::path& root) {
    const std::filesystem::path lockPath = root / ".lock";
    // Created with mode 0600 if missing. O_NOFOLLOW refuses a symlink planted at the lock path.
    m_fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd < 0) {
        m_status = WriteStatusFromErrno(errno);
        return;
    }
    // Blocks until every other holder closes its descriptor. On failure the descriptor stays open
    // and the destructor closes it.
    while (::flock(m_fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        m_status = WriteStatusFromErrno(errno);
        return;
    }
}

WriterLock::~WriterLock() {
    if (m_fd >= 0) ::close(m_fd);  // closing releases the flock
}

Status ReadWholeFile(const std::filesystem::path& file, std::string& out) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return ReadStatusFromErrno(errno);
    struct stat st {};
    // Refuses directories, devices and oversized files before reading. The size is checked again
    // while reading because the file can grow after fstat.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uintmax_t>(st.st_size) > kMaxKeyFileBytes) {
        ::close(fd);
        return Status::InvalidData;
    }
    out.clear();
    std::vector<char> buf(std::size_t{64} * 1024);
    for (;;) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            return ReadStatusFromErrno(err);
        }
        if (n == 0) break;
        out.append(buf.data(), static_cast<std::size_t>(n));
        if (out.size() > kMaxKeyFileBytes) {
            ::close(fd);
            return Status::InvalidData;
        }
    }
    ::close(fd);
    return Status::Success;
}

Status WriteFileAtomically(const std::filesystem::path& target, std::string_view content) {
    // The temporary file sits in the target's own folder, so rename replaces the target in one
    // step on one filesystem.
    std::string tempName = (target.parent_path() / (target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(tempName.data(), O_CLOEXEC);
    if (fd < 0) return WriteStatusFromErrno(errno);
    const bool written = WriteAll(fd, content) && ::fsync(fd) == 0;
    // Saved before close can overwrite errno.
    const int writeErr = errno;
    if (::close(fd) != 0 || !written) {
        ::unlink(tempName.c_str());
        // When the content was written but close failed, the result is WriteFault, since writeErr
        // then holds no failure.
        return written ? Status::WriteFault : WriteStatusFromErrno(writeErr);
    }
    if (::rename(tempName.c_str(), target.c_str()) != 0) {
        const int err = errno;
        ::unlink(tempName.c_str());
        return WriteStatusFromErrno(err);
    }
    // Make the rename itself durable.
    const int dirFd = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // If the folder cannot be opened, the result is still Success.
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return Status::Success;
}

}  // namespace tenrec::registry
