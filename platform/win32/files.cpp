/*
 * Implements Win32 file calls over POSIX descriptors and reports results through the thread's last
 * error. CreateFile sends control-device paths elsewhere and opens files by disposition, retrying
 * create-or-open races. It accepts only regular files and character devices, fills an OpenFile
 * shared by the FileHandle, registers it with RegisterOpen, and truncates only when MappedSize
 * reports no mapping. The read, write, seek, size, flush and end-of-file calls reach the
 * descriptor through FileOf, which rejects invalid and device handles. CopyFile writes a temporary
 * file beside the target by reflink, copy_file_range or a buffer, then renames it into place;
 * MoveFile renames without replacing and falls back to copy-and-unlink across file systems.
 */
#include "platform/win32/files.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "platform/devio/devio.h"
#include "platform/win32/control_device.h"
#include "platform/win32/device_open.h"
#include "platform/win32/error_codes.h"
#include "platform/win32/open_file.h"

namespace tenrec::win32 {
namespace {

using detail::FileId;
using detail::OpenFile;

// Device and inode name the file itself rather than a path, so two paths to the same file compare
// equal.
FileId IdOf(const struct stat& st) noexcept { return FileId{st.st_dev, st.st_ino}; }

bool Fail(std::uint32_t code) noexcept {
    SetLastError(code);
    return false;
}

// The regular file behind a handle, or nullptr with the last error set.
OpenFile* FileOf(const FileHandle& handle) noexcept {
    OpenFile* file = handle.Get();
    if (file == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (file->fd < 0) {
        SetLastError(ERROR_INVALID_FUNCTION);  // a control device answers only control requests
        return nullptr;
    }
    return file;
}

// Only the five enumerators, 1 to 5, pass; any other value cast to CreationDisposition is
// rejected.
bool ValidDisposition(CreationDisposition d) noexcept {
    const auto v = static_cast<std::uint32_t>(d);
    return v >= 1 && v <= 5;
}

// open() for a disposition; `existed` tells whether the file was there.
int OpenForDisposition(const std::filesystem::path& path, int accessFlags, CreationDisposition disposition,
                       bool& existed) {
    const int base = accessFlags | O_CLOEXEC | O_NONBLOCK;  // O_NONBLOCK: a FIFO must not hang the open
    existed = false;
    // `existed` is read only when the returned fd is valid, so setting it before open for the
    // existing-only dispositions is harmless.
    switch (disposition) {
        case CreationDisposition::CreateNew:
            return ::open(path.c_str(), base | O_CREAT | O_EXCL, 0666);
        case CreationDisposition::OpenExisting:
        case CreationDisposition::TruncateExisting:
            existed = true;
            return ::open(path.c_str(), base);
        case CreationDisposition::CreateAlways:
        case CreationDisposition::OpenAlways:
            // Created now, or opened as it was: retried if it vanishes in between.
            for (int attempt = 0; attempt < 8; ++attempt) {
                const int fd = ::open(path.c_str(), base | O_CREAT | O_EXCL, 0666);
                if (fd >= 0 || errno != EEXIST) return fd;
                const int existing = ::open(path.c_str(), base);
                if (existing >= 0 || errno != ENOENT) {
                    existed = true;
                    return existing;
                }
            }
            errno = EBUSY;
            return -1;
    }
    // Reached only for a value outside the enumerators.
    errno = EINVAL;
    return -1;
}

bool WriteAllTo(int fd, const std::uint8_t* data, std::size_t size, std::size_t& written) {
    written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd, data + written, size - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A write that takes 0 bytes would loop forever, so it is reported as ENOSPC.
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

// Copies the bytes of `in` into `out` by reading and writing, from their current positions.
bool CopyBytesThroughBuffer(int in, int out) {
    // One 1 MiB buffer for the whole copy, reused on each pass.
    std::vector<std::uint8_t> buffer(1 << 20);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
        std::size_t written = 0;
        if (!WriteAllTo(out, buffer.data(), static_cast<std::size_t>(n), written)) return false;
    }
}

// Errors of copy_file_range that say only that it cannot serve this pair of files.
bool CopyRangeUnsupported(int err) noexcept {
    return err == EXDEV || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP || err == EBADF ||
           err == ETXTBSY;
}

// Copies the whole of `in` (positioned at its start) into the empty `out`. A working copy of a
// large capture is made on every open, so the cheapest way the file system offers is taken:
// sharing the blocks (reflink), else copying inside the kernel, else through a buffer.
bool CopyBytes(int in, int out) {
    // FICLONE shares the source's blocks and finishes at once. On file systems without reflink it
    // fails, and the kernel copy is tried.
    if (::ioctl(out, FICLONE, in) == 0) return true;
    for (bool first = true;; first = false) {
        // Copies up to 1 GiB per call from both files' current offsets and advances them; it loops
        // until a call returns 0.
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, std::size_t{1} << 30, 0);
        if (n > 0) continue;
        if (n == 0) {
            // Some pseudo-files report nothing to copy; a real end of file reads 0 bytes too.
            return first ? CopyBytesThroughBuffer(in, out) : true;
        }
        if (errno == EINTR) continue;
        // Only a failure on the first call falls back to the buffer. Once bytes have moved, an
        // error ends the copy as a failure.
        if (first && CopyRangeUnsupported(errno)) return CopyBytesThroughBuffer(in, out);
        return false;
    }
}

// rename() that never replaces `target`; EEXIST when it exists. Where the file system
// lacks RENAME_NOREPLACE, a hard link gives the same guarantee for files.
int RenameNoReplace(const char* source, const char* target) {
    if (::renameat2(AT_FDCWD, source, AT_FDCWD, target, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // link fails with EEXIST when the target exists, which keeps the no-replace guarantee. It does
    // not link folders, so a folder rename on such a file system fails here.
    if (::link(source, target) != 0) return -1;
    ::unlink(source);
    return 0;
}

// rename() that replaces `target`. An existing target is swapped out and then removed:
// renaming over an existing file makes some file systems (ext4) write the new file's data
// out at once, which for a working copy that lives only as long as its document is most of
// the cost of opening it.
int RenameReplacing(const char* source, const char* target) {
    if (::renameat2(AT_FDCWD, source, AT_FDCWD, target, RENAME_EXCHANGE) == 0) {
        if (::unlink(source) == 0) return 0;
        // What was swapped out cannot be removed (a folder put there meanwhile): swap it back.
        const int err = errno;
        ::renameat2(AT_FDCWD, source, AT_FDCWD, target, RENAME_EXCHANGE);
        errno = err;
        return -1;
    }
    // Used when the exchange fails, for example because the target does not exist yet.
    return ::rename(source, target);
}

}  // namespace

FileHandle::FileHandle() noexcept = default;
FileHandle::~FileHandle() = default;
FileHandle::FileHandle(FileHandle&&) noexcept = default;
FileHandle& FileHandle::operator=(FileHandle&&) noexcept = default;
FileHandle::FileHandle(std::shared_ptr<detail::OpenFile> file) noexcept : m_file(std::move(file)) {}

bool FileHandle::IsDevice() const noexcept { return m_file != nullptr && m_file->device != nullptr; }
int FileHandle::Descriptor() const noexcept { return m_file != nullptr ? m_file->fd : -1; }

FileHandle CreateFile(const std::filesystem::path& path, std::uint32_t desiredAccess, std::uint32_t shareMode,
                      CreationDisposition disposition, std::uint32_t flagsAndAttributes) {
    // A control-device path never reaches the file checks below.
    if (const std::filesystem::path socket = ControlDeviceSocket(path.native()); !socket.empty()) {
        return detail::OpenControlDevice(socket);
    }
    if (path.empty() || !ValidDisposition(disposition) ||
        (disposition == CreationDisposition::TruncateExisting && (desiredAccess & GENERIC_WRITE) == 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return {};
    }
    const bool read = (desiredAccess & GENERIC_READ) != 0;
    const bool write = (desiredAccess & GENERIC_WRITE) != 0;
    // Access with neither bit set opens read-only.
    const int accessFlags = write ? (read ? O_RDWR : O_WRONLY) : O_RDONLY;
    bool existed = false;
    const int fd = OpenForDisposition(path, accessFlags, disposition, existed);
    if (fd < 0) {
        const int err = errno;
        SetLastError(err == EEXIST ? ERROR_FILE_EXISTS : Win32ErrorFromPathErrno(err, path));
        return {};
    }
    auto file = std::make_shared<OpenFile>();
    file->fd = fd;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        SetLastError(Win32ErrorFromErrno(errno));
        return {};
    }
    // Character devices are accepted alongside regular files. FileOf tells control devices apart
    // by fd < 0, not by this type.
    if (!S_ISREG(st.st_mode) && !S_ISCHR(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);  // folders and other special files are not files here
        return {};
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file->id = IdOf(st);
    file->access = desiredAccess;
    file->share = shareMode;
    file->deleteOnClose = (flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) != 0;
    std::error_code ec;
    file->path = std::filesystem::absolute(path, ec);
    if (ec) file->path = path;
    // Registration, with its share-mode check, comes before truncation, so a conflicting open is
    // refused before any data is cut.
    if (const std::uint32_t err = detail::RegisterOpen(*file); err != ERROR_SUCCESS) {
        SetLastError(err);
        return {};
    }
    // A file created by this call is already empty and needs no truncation.
    const bool truncate = existed && (disposition == CreationDisposition::CreateAlways ||
                                      disposition == CreationDisposition::TruncateExisting);
    if (truncate) {
        // Truncating to 0 would pull pages out from under a live view of the file.
        if (detail::MappedSize(file->id) > 0) {
            SetLastError(ERROR_USER_MAPPED_FILE);
            return {};
        }
        if (::ftruncate(fd, 0) != 0) {
            SetLastError(Win32ErrorFromErrno(errno));
            return {};
        }
    }
    const bool reportExisting = existed && (disposition == CreationDisposition::CreateAlways ||
                                            disposition == CreationDisposition::OpenAlways);
    SetLastError(reportExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return FileHandle(std::move(file));
}

bool CloseHandle(FileHandle& handle) noexcept {
    if (!handle.Valid()) return Fail(ERROR_INVALID_HANDLE);
    handle = FileHandle();
    return true;
}

bool ReadFile(const FileHandle& handle, std::span<std::uint8_t> buffer, std::uint32_t& bytesRead) {
    bytesRead = 0;
    OpenFile* file = FileOf(handle);
    if (file == nullptr) return false;
    if (!file->CanRead()) return Fail(ERROR_ACCESS_DENIED);
    // The count is returned as uint32, so larger buffers are refused up front.
    if (buffer.size() > std::numeric_limits<std::uint32_t>::max()) return Fail(ERROR_INVALID_PARAMETER);
    std::size_t done = 0;
    // Short reads are continued until the buffer is full or a read returns 0 at the end of the
    // file. On an error, bytesRead keeps the bytes already read.
    while (done < buffer.size()) {
        const ssize_t n = ::read(file->fd, buffer.data() + done, buffer.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            bytesRead = static_cast<std::uint32_t>(done);
            return Fail(errno == EIO ? ERROR_READ_FAULT : Win32ErrorFromErrno(errno));
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    bytesRead = static_cast<std::uint32_t>(done);
    return true;
}

bool WriteFile(const FileHandle& handle, std::span<const std::uint8_t> data, std::uint32_t& bytesWritten) {
    bytesWritten = 0;
    OpenFile* file = FileOf(handle);
    if (file == nullptr) return false;
    if (!file->CanWrite()) return Fail(ERROR_ACCESS_DENIED);
    if (data.size() > std::numeric_limits<std::uint32_t>::max()) return Fail(ERROR_INVALID_PARAMETER);
    std::size_t written = 0;
    const bool ok = WriteAllTo(file->fd, data.data(), data.size(), written);
    bytesWritten = static_cast<std::uint32_t>(written);
    if (!ok) return Fail(errno == EIO ? ERROR_WRITE_FAULT : Win32ErrorFromErrno(errno));
    return true;
}

bool SetFilePointerEx(const FileHandle& handle, std::int64_t distance, MoveMethod method,
                      std::uint64_t* newPosition) {
    OpenFile* file = FileOf(handle);
    if (file == nullptr) return false;
    std::int64_t base = 0;
    switch (method) {
        case MoveMethod::Begin:
            break;
        case MoveMethod::Current:
            // A failing lseek returns -1, which the check below turns into
            // ERROR_INVALID_PARAMETER.
            base = ::lseek(file->fd, 0, SEEK_CUR);
            break;
        case MoveMethod::End: {
            struct stat st {};
            base = ::fstat(file->fd, &st) == 0 ? st.st_size : -1;
            break;
        }
    }
    if (base < 0) return Fail(ERROR_INVALID_PARAMETER);
    std::int64_t target = 0;
    // A base near INT64_MAX plus a positive distance would wrap, so it is refused here and not
    // seeked.
    if (__builtin_add_overflow(base, distance, &target)) return Fail(ERROR_INVALID_PARAMETER);
    // With End on a 100-byte file, distance -200 gives -100, so ERROR_NEGATIVE_SEEK.
    if (target < 0) return Fail(ERROR_NEGATIVE_SEEK);
    if (::lseek(file->fd, target, SEEK_SET) < 0) return Fail(Win32ErrorFromErrno(errno));
    if (newPosition != nullptr) *newPosition = static_cast<std::uint64_t>(target);
    return true;
}

bool GetFileSizeEx(const FileHandle& handle, std::uint64_t& size) {
    OpenFile* file = FileOf(handle);
    if (file == nullptr) return false;
    struct stat st {};
    if (::fstat(file->fd, &st) != 0) return Fail(Win32ErrorFromErrno(errno));
    size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

bool FlushFileBuffers(const FileHandle& handle) {
    OpenFile* file = FileOf(handle);
    if (file == nullptr) return false;
    if (!file->CanWrite()) return Fail(ERROR_ACCESS_DENIED);
    // EINVAL, from a descriptor that cannot be synced such as some character devices, counts as
    // success.
    if (::fsync(file->fd) != 0 && errno != EINVAL) return Fail(Win32ErrorFromErrno(errno));
    return true;
}

bool SetEndOfFile(const FileHandle& handle) {
    OpenFile* file = FileOf(handle);
    if (file == nullptr) return false;
    if (!file->CanWrite()) return Fail(ERROR_ACCESS_DENIED);
    const off_t position = ::lseek(file->fd, 0, SEEK_CUR);
    if (position < 0) return Fail(Win32ErrorFromErrno(errno));
    // Cutting pages out from under a live view would fault its readers.
    if (detail::MappedSize(file->id) > static_cast<std::uint64_t>(position))
        return Fail(ERROR_USER_MAPPED_FILE);
    if (::ftruncate(file->fd, position) != 0) return Fail(Win32ErrorFromErrno(errno));
    return true;
}

bool CopyFile(const std::filesystem::path& source, const std::filesystem::path& target, bool failIfExists) {
    // O_NONBLOCK keeps a FIFO source from hanging the open; it is cleared once the file is known
    // to be regular.
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0) return Fail(Win32ErrorFromPathErrno(errno, source));
    struct stat sourceStat {};
    if (::fstat(in, &sourceStat) != 0 || !S_ISREG(sourceStat.st_mode)) {
        ::close(in);
        return Fail(ERROR_ACCESS_DENIED);
    }
    ::fcntl(in, F_SETFL, ::fcntl(in, F_GETFL) & ~O_NONBLOCK);
    struct stat targetStat {};
    // The target is checked first so that no temporary file is made for a copy that would be
    // refused.
    if (::stat(target.c_str(), &targetStat) == 0) {
        std::uint32_t err = ERROR_SUCCESS;
        if (failIfExists) {
            err = ERROR_FILE_EXISTS;
        } else if (S_ISDIR(targetStat.st_mode)) {
            err = ERROR_ACCESS_DENIED;
        } else if (IdOf(targetStat) == IdOf(sourceStat) || detail::IsOpen(IdOf(targetStat))) {
            err = ERROR_SHARING_VIOLATION;
        } else if (detail::MappedSize(IdOf(targetStat)) > 0) {
            err = ERROR_USER_MAPPED_FILE;
        }
        if (err != ERROR_SUCCESS) {
            ::close(in);
            return Fail(err);
        }
    }
    // Written beside the target and renamed into place: the target is never half a copy.
    std::string temp = target.string() + ".XXXXXX";
    // mkostemp replaces the six X's with a unique name and creates the file.
    const int out = ::mkostemp(temp.data(), O_CLOEXEC);
    if (out < 0) {
        const int err = errno;
        ::close(in);
        return Fail(Win32ErrorFromPathErrno(err, target));
    }
    // The permission bits are copied because mkostemp creates the file with mode 0600.
    const bool copied = CopyBytes(in, out) && ::fchmod(out, sourceStat.st_mode & 0777) == 0;
    // errno is saved because the closes that follow may overwrite it.
    const int copyErr = errno;
    ::close(in);
    // A failing close can report a write error that was held back, so the copy is discarded as
    // ERROR_WRITE_FAULT.
    if (::close(out) != 0 || !copied) {
        ::unlink(temp.c_str());
        return Fail(copied ? ERROR_WRITE_FAULT : Win32ErrorFromErrno(copyErr));
    }
    const int rc = failIfExists ? RenameNoReplace(temp.c_str(), target.c_str())
                                : RenameReplacing(temp.c_str(), target.c_str());
    if (rc != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return Fail(err == EEXIST ? ERROR_FILE_EXISTS : Win32ErrorFromPathErrno(err, target));
    }
    return true;
}

bool DeleteFile(const std::filesystem::path& path) {
    struct stat st {};
    // lstat checks a symbolic link itself, not what it points to, and unlink then removes only the
    // link.
    if (::lstat(path.c_str(), &st) != 0) return Fail(Win32ErrorFromPathErrno(errno, path));
    if (S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    // CheckRemovable gives the error for an open or mapped file, or ERROR_SUCCESS.
    if (const std::uint32_t err = detail::CheckRemovable(IdOf(st)); err != ERROR_SUCCESS) return Fail(err);
    if (::unlink(path.c_str()) != 0) return Fail(Win32ErrorFromPathErrno(errno, path));
    return true;
}

bool MoveFile(const std::filesystem::path& source, const std::filesystem::path& target) {
    struct stat st {};
    if (::lstat(source.c_str(), &st) != 0) return Fail(Win32ErrorFromPathErrno(errno, source));
    if (const std::uint32_t err = detail::CheckRemovable(IdOf(st)); err != ERROR_SUCCESS) return Fail(err);
    if (RenameNoReplace(source.c_str(), target.c_str()) == 0) return true;
    const int err = errno;
    if (err == EEXIST) return Fail(ERROR_ALREADY_EXISTS);
    // Only a move across file systems goes on to be copied.
    if (err != EXDEV) return Fail(Win32ErrorFromPathErrno(err, target));
    // Folders cannot be copied, so a folder cannot be moved across devices.
    if (S_ISDIR(st.st_mode)) return Fail(ERROR_NOT_SAME_DEVICE);
    // failIfExists true keeps the target from being replaced during the copy, as with the rename.
    if (!CopyFile(source, target, true)) return false;
    if (::unlink(source.c_str()) != 0) return Fail(Win32ErrorFromPathErrno(errno, source));
    return true;
}

// stat follows links. Read-only comes from the owner write bit: a 0644 file gives
// FILE_ATTRIBUTE_NORMAL, and a 0555 folder gives DIRECTORY plus READONLY.
std::uint32_t GetFileAttributes(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        SetLastError(Win32ErrorFromPathErrno(errno, path));
        return INVALID_FILE_ATTRIBUTES;
    }
    std::uint32_t attributes = 0;
    if (S_ISDIR(st.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
    if ((st.st_mode & S_IWUSR) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
    return attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
}

bool PathFileExists(const std::filesystem::path& path) {
    struct stat st {};
    // Any stat failure, including a permission error on a parent folder, counts as not existing.
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace tenrec::win32
