/*
 * Implements kernel file create, write and close on top of POSIX file descriptors. ZwCreateFile
 * maps the Windows name through MapWindowsPath, turns the access mask and create disposition into
 * open(2) flags, and stores the new descriptor in a process-wide table under a fresh handle value.
 * ZwWriteFile and ZwClose look the handle up in that same table under g_handlesMutex. Host errors
 * are translated to NTSTATUS values, and each return of create and write also sets the caller's
 * IO_STATUS_BLOCK.
 */
#include "platform/kernel/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

#include "platform/kernel/drive_paths.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/ntstatus.h"
#include "platform/kernel/unicode_string.h"

namespace tenrec::kernel {
namespace {

// Entry in the handle table: the host descriptor, and whether the handle was opened with a write
// right, which ZwWriteFile checks before writing.
struct OpenFile {
    int fd = -1;
    bool writable = false;
};

std::mutex g_handlesMutex;
// Maps handle values returned by ZwCreateFile to open descriptors; a value absent here makes write
// and close fail with STATUS_INVALID_HANDLE.
std::map<ULONG_PTR, OpenFile> g_handles;  // guarded by g_handlesMutex
// Last handle value returned; ZwCreateFile adds 4 before each use, so handles run 4, 8, 12 and the
// first one is not null.
ULONG_PTR g_lastHandle = 0;               // guarded by g_handlesMutex

// Translates an errno from open(2) into an NTSTATUS. The path matters only for ENOENT, to tell a
// missing file in an existing folder (name not found) from a missing folder (path not found).
NTSTATUS StatusOfErrno(int error, const std::filesystem::path& path) {
    switch (error) {
        case ENOENT: {
            // The error_code overload keeps is_directory from throwing; a failed check counts as
            // "not a directory", giving STATUS_OBJECT_PATH_NOT_FOUND.
            std::error_code ignored;
            return std::filesystem::is_directory(path.parent_path(), ignored) ? STATUS_OBJECT_NAME_NOT_FOUND
                                                                              : STATUS_OBJECT_PATH_NOT_FOUND;
        }
        case ENOTDIR:
            return STATUS_OBJECT_PATH_NOT_FOUND;
        case EEXIST:
            return STATUS_OBJECT_NAME_COLLISION;
        case EACCES:
        case EPERM:
            return STATUS_ACCESS_DENIED;
        case EISDIR:
            return STATUS_FILE_IS_A_DIRECTORY;
        case ENAMETOOLONG:
            return STATUS_OBJECT_NAME_INVALID;
        case ENOSPC:
        case EDQUOT:
            return STATUS_DISK_FULL;
        case EROFS:
            return STATUS_MEDIA_WRITE_PROTECTED;
        default:
            return STATUS_UNSUCCESSFUL;
    }
}

// Adds the O_CREAT, O_TRUNC and O_EXCL bits for a create disposition to flags, which already holds
// the access mode. Returns false for any value outside FILE_SUPERSEDE..FILE_OVERWRITE_IF, which
// ZwCreateFile reports as STATUS_INVALID_PARAMETER.
bool OpenFlagsFor(ULONG disposition, int& flags) noexcept {
    switch (disposition) {
        case FILE_SUPERSEDE:
        case FILE_OVERWRITE_IF:
            flags |= O_CREAT | O_TRUNC;
            return true;
        case FILE_OPEN:
            return true;
        case FILE_CREATE:
            // O_EXCL makes open fail with EEXIST on an existing file, which StatusOfErrno turns
            // into STATUS_OBJECT_NAME_COLLISION.
            flags |= O_CREAT | O_EXCL;
            return true;
        case FILE_OPEN_IF:
            flags |= O_CREAT;
            return true;
        case FILE_OVERWRITE:
            // Without O_CREAT a missing file gives ENOENT, so FILE_OVERWRITE of a missing file
            // reports STATUS_OBJECT_NAME_NOT_FOUND.
            flags |= O_TRUNC;
            return true;
        default:
            return false;
    }
}

// Picks Information for a successful create from whether the file existed before open; any
// disposition that found no file reports FILE_CREATED.
ULONG_PTR InformationFor(ULONG disposition, bool existed) noexcept {
    if (!existed) {
        return FILE_CREATED;
    }
    switch (disposition) {
        case FILE_SUPERSEDE:
            return FILE_SUPERSEDED;
        case FILE_OVERWRITE:
        case FILE_OVERWRITE_IF:
            return FILE_OVERWRITTEN;
        default:
            return FILE_OPENED;
    }
}

}  // namespace

NTSTATUS ZwCreateFile(PHANDLE fileHandle, ACCESS_MASK desiredAccess, POBJECT_ATTRIBUTES objectAttributes,
                      PIO_STATUS_BLOCK ioStatusBlock, PLARGE_INTEGER /*allocationSize*/,
                      ULONG /*fileAttributes*/, ULONG /*shareAccess*/, ULONG createDisposition,
                      ULONG createOptions, PVOID /*eaBuffer*/, ULONG /*eaLength*/) noexcept {
    CheckIrqlAtMost(PASSIVE_LEVEL, "ZwCreateFile above PASSIVE_LEVEL");
    *fileHandle = nullptr;
    ioStatusBlock->Information = 0;
    // Every later return goes through finish so that ioStatusBlock->Status equals the returned
    // status.
    const auto finish = [&](NTSTATUS status) {
        ioStatusBlock->Status = status;
        return status;
    };
    // Only full paths are accepted: an open relative to RootDirectory and a directory open are
    // both rejected.
    if (objectAttributes == nullptr || objectAttributes->ObjectName == nullptr ||
        objectAttributes->RootDirectory != nullptr || (createOptions & FILE_DIRECTORY_FILE) != 0) {
        return finish(STATUS_INVALID_PARAMETER);
    }
    // GENERIC_ALL sets both read and write, giving O_RDWR; GENERIC_WRITE alone gives O_WRONLY; a
    // mask with neither, such as SYNCHRONIZE alone, opens read-only.
    const bool write =
        (desiredAccess & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA)) != 0;
    const bool read = (desiredAccess & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA)) != 0;
    int flags = O_CLOEXEC | (write ? (read ? O_RDWR : O_WRONLY) : O_RDONLY);
    if (!OpenFlagsFor(createDisposition, flags)) {
        return finish(STATUS_INVALID_PARAMETER);
    }
    // Any std::exception thrown by path mapping or the table insert becomes
    // STATUS_INSUFFICIENT_RESOURCES, as this function is noexcept.
    try {
        const bool caseInsensitive = (objectAttributes->Attributes & OBJ_CASE_INSENSITIVE) != 0;
        const MappedPath mapped = MapWindowsPath(ViewOf(*objectAttributes->ObjectName), caseInsensitive);
        if (!NT_SUCCESS(mapped.status)) {
            return finish(mapped.status);
        }
        // The stat before open records whether the file existed, which selects the Information
        // value, and rejects directories up front, since open(2) read-only succeeds on a
        // directory.
        struct stat before {};
        const bool existed = ::stat(mapped.path.c_str(), &before) == 0;
        if (existed && S_ISDIR(before.st_mode)) {
            return finish(STATUS_FILE_IS_A_DIRECTORY);
        }
        // Mode 0644 applies only when O_CREAT creates the file, and the process umask still
        // applies.
        const int fd = ::open(mapped.path.c_str(), flags, 0644);
        if (fd < 0) {
            return finish(StatusOfErrno(errno, mapped.path));
        }
        // Counter increment and map insert share one lock so two concurrent creates cannot receive
        // the same handle value.
        std::lock_guard lock(g_handlesMutex);
        g_lastHandle += 4;
        g_handles[g_lastHandle] = OpenFile{fd, write};
        *fileHandle = reinterpret_cast<HANDLE>(g_lastHandle);
        ioStatusBlock->Information = InformationFor(createDisposition, existed);
        return finish(STATUS_SUCCESS);
    } catch (const std::exception&) {
        return finish(STATUS_INSUFFICIENT_RESOURCES);
    }
}

NTSTATUS ZwWriteFile(HANDLE fileHandle, HANDLE /*event*/, PVOID /*apcRoutine*/, PVOID /*apcContext*/,
                     PIO_STATUS_BLOCK ioStatusBlock, PVOID buffer, ULONG length, PLARGE_INTEGER byteOffset,
                     PULONG /*key*/) noexcept {
    CheckIrqlAtMost(PASSIVE_LEVEL, "ZwWriteFile above PASSIVE_LEVEL");
    ioStatusBlock->Information = 0;
    // The entry is copied so the write itself runs without holding g_handlesMutex.
    OpenFile file;
    {
        std::lock_guard lock(g_handlesMutex);
        const auto found = g_handles.find(reinterpret_cast<ULONG_PTR>(fileHandle));
        if (found == g_handles.end()) {
            ioStatusBlock->Status = STATUS_INVALID_HANDLE;
            return STATUS_INVALID_HANDLE;
        }
        file = found->second;
    }
    if (!file.writable) {
        ioStatusBlock->Status = STATUS_ACCESS_DENIED;
        return STATUS_ACCESS_DENIED;
    }
    // No offset or FILE_USE_FILE_POINTER_POSITION writes at the descriptor's current position with
    // write(2); any other value uses pwrite(2), which leaves the file position unchanged.
    const bool positioned = byteOffset != nullptr && byteOffset->QuadPart != FILE_USE_FILE_POINTER_POSITION;
    off_t offset = positioned ? static_cast<off_t>(byteOffset->QuadPart) : 0;
    // For FILE_WRITE_TO_END_OF_FILE the end is read once before the loop, so the pieces of a
    // partial write stay contiguous from that point.
    if (positioned && byteOffset->QuadPart == FILE_WRITE_TO_END_OF_FILE) {
        offset = ::lseek(file.fd, 0, SEEK_END);
    }
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    std::size_t written = 0;
    NTSTATUS status = STATUS_SUCCESS;
    // Loops because a single write may store fewer bytes than asked; for example 10000 bytes
    // stored as 8192 then 1808 end with written = 10000 and STATUS_SUCCESS.
    while (written < length) {
        const ssize_t n = positioned ? ::pwrite(file.fd, bytes + written, length - written,
                                                offset + static_cast<off_t>(written))
                                     : ::write(file.fd, bytes + written, length - written);
        // An interrupted call is retried.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A zero-byte write counts as a full disk. Information still reports the bytes stored
        // before the failure.
        if (n <= 0) {
            status = n == 0                                 ? STATUS_DISK_FULL
                     : (errno == ENOSPC || errno == EDQUOT) ? STATUS_DISK_FULL
                                                            : STATUS_IO_DEVICE_ERROR;
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    ioStatusBlock->Status = status;
    ioStatusBlock->Information = written;
    return status;
}

// Removes the handle under the lock and closes the descriptor after releasing it; a second close
// of the same value finds nothing and returns STATUS_INVALID_HANDLE.
NTSTATUS ZwClose(HANDLE handle) noexcept {
    int fd = -1;
    {
        std::lock_guard lock(g_handlesMutex);
        const auto found = g_handles.find(reinterpret_cast<ULONG_PTR>(handle));
        if (found == g_handles.end()) {
            return STATUS_INVALID_HANDLE;
        }
        fd = found->second.fd;
        g_handles.erase(found);
    }
    ::close(fd);
    return STATUS_SUCCESS;
}

}  // namespace tenrec::kernel
