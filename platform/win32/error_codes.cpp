/*
 * Keeps a per-thread last error and translates errno values and NTSTATUS codes into Win32 error
 * codes. Errno values go through a fixed switch. Path errors also check whether the parent folder
 * exists, to choose between a missing file and a missing path. NTSTATUS values are looked up in a
 * small table, and an unknown one gives ERROR_MR_MID_NOT_FOUND.
 */
#include "platform/win32/error_codes.h"

#include <sys/stat.h>

#include <cerrno>

namespace tenrec::win32 {
namespace {

// Each thread starts at ERROR_SUCCESS and sees only what its own calls set.
thread_local std::uint32_t tlsLastError = ERROR_SUCCESS;

// NTSTATUS values that control devices and the I/O manager answer with.
struct StatusMapping {
    std::uint32_t status;
    std::uint32_t win32;
};
// Several statuses share one Win32 code, so the table cannot be read backwards; the 0x8... entries
// are warnings, which are neither NtSuccess nor NtError.
constexpr StatusMapping kStatusTable[] = {
    {0x00000000, ERROR_SUCCESS},               // STATUS_SUCCESS
    {0x00000103, ERROR_IO_PENDING},            // STATUS_PENDING
    {0x80000005, ERROR_MORE_DATA},             // STATUS_BUFFER_OVERFLOW
    {0x80000011, ERROR_BUSY},                  // STATUS_DEVICE_BUSY
    {0xC0000001, ERROR_GEN_FAILURE},           // STATUS_UNSUCCESSFUL
    {0xC0000002, ERROR_INVALID_FUNCTION},      // STATUS_NOT_IMPLEMENTED
    {0xC0000008, ERROR_INVALID_HANDLE},        // STATUS_INVALID_HANDLE
    {0xC000000D, ERROR_INVALID_PARAMETER},     // STATUS_INVALID_PARAMETER
    {0xC000000E, ERROR_FILE_NOT_FOUND},        // STATUS_NO_SUCH_DEVICE
    {0xC0000010, ERROR_INVALID_FUNCTION},      // STATUS_INVALID_DEVICE_REQUEST
    {0xC0000011, ERROR_HANDLE_EOF},            // STATUS_END_OF_FILE
    {0xC0000017, ERROR_NOT_ENOUGH_MEMORY},     // STATUS_NO_MEMORY
    {0xC0000022, ERROR_ACCESS_DENIED},         // STATUS_ACCESS_DENIED
    {0xC0000023, ERROR_INSUFFICIENT_BUFFER},   // STATUS_BUFFER_TOO_SMALL
    {0xC0000034, ERROR_FILE_NOT_FOUND},        // STATUS_OBJECT_NAME_NOT_FOUND
    {0xC0000035, ERROR_ALREADY_EXISTS},        // STATUS_OBJECT_NAME_COLLISION
    {0xC000003A, ERROR_PATH_NOT_FOUND},        // STATUS_OBJECT_PATH_NOT_FOUND
    {0xC0000043, ERROR_SHARING_VIOLATION},     // STATUS_SHARING_VIOLATION
    {0xC0000056, ERROR_ACCESS_DENIED},         // STATUS_DELETE_PENDING
    {0xC000007F, ERROR_DISK_FULL},             // STATUS_DISK_FULL
    {0xC000009A, ERROR_NO_SYSTEM_RESOURCES},   // STATUS_INSUFFICIENT_RESOURCES
    {0xC000009D, ERROR_DEVICE_NOT_CONNECTED},  // STATUS_DEVICE_NOT_CONNECTED
    {0xC00000A3, ERROR_NOT_READY},             // STATUS_DEVICE_NOT_READY
    {0xC00000B5, ERROR_SEM_TIMEOUT},           // STATUS_IO_TIMEOUT
    {0xC00000BB, ERROR_NOT_SUPPORTED},         // STATUS_NOT_SUPPORTED
    {0xC0000120, ERROR_OPERATION_ABORTED},     // STATUS_CANCELLED
    {0xC0000185, ERROR_IO_DEVICE},             // STATUS_IO_DEVICE_ERROR
    {0xC0000206, ERROR_INVALID_USER_BUFFER},   // STATUS_INVALID_BUFFER_SIZE
    {0xC00002B6, ERROR_DEVICE_REMOVED},        // STATUS_DEVICE_REMOVED
};

}  // namespace

std::uint32_t GetLastError() noexcept { return tlsLastError; }

void SetLastError(std::uint32_t code) noexcept { tlsLastError = code; }

// An errno of 0 gives ERROR_SUCCESS, so a call that left errno clear reports no error; any value
// not listed becomes ERROR_GEN_FAILURE.
std::uint32_t Win32ErrorFromErrno(int err) noexcept {
    switch (err) {
        case 0:
            return ERROR_SUCCESS;
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EISDIR:  // CreateFile on a folder is refused this way
            return ERROR_ACCESS_DENIED;
        case EROFS:
            return ERROR_WRITE_PROTECT;
        case EBADF:
            return ERROR_INVALID_HANDLE;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case EMFILE:
        case ENFILE:
            return ERROR_TOO_MANY_OPEN_FILES;
        case EEXIST:
            return ERROR_FILE_EXISTS;
        case EINVAL:
        case EMSGSIZE:
            return ERROR_INVALID_PARAMETER;
        case ENOSPC:
        case EDQUOT:
            return ERROR_DISK_FULL;
        case EFBIG:
            return ERROR_FILE_TOO_LARGE;
        case ENAMETOOLONG:
            return ERROR_FILENAME_EXCED_RANGE;
        case ENOTEMPTY:
            return ERROR_DIR_NOT_EMPTY;
        case EXDEV:
            return ERROR_NOT_SAME_DEVICE;
        case ETXTBSY:
            return ERROR_SHARING_VIOLATION;
        case EBUSY:
            return ERROR_BUSY;
        case EIO:
            return ERROR_IO_DEVICE;
        case ETIMEDOUT:
            return ERROR_SEM_TIMEOUT;
        case ELOOP:
            return ERROR_CANT_RESOLVE_FILENAME;
        case ENOSYS:
        case EOPNOTSUPP:
            return ERROR_NOT_SUPPORTED;
        case ENXIO:
        case ENODEV:
        // A refused or dropped connection to a device socket reads as the device being
        // disconnected.
        case ECONNREFUSED:
        case ECONNRESET:
        case ENOTCONN:
        case EPIPE:
            return ERROR_DEVICE_NOT_CONNECTED;
        case ECANCELED:
            return ERROR_OPERATION_ABORTED;
        default:
            return ERROR_GEN_FAILURE;
    }
}

std::uint32_t Win32ErrorFromPathErrno(int err, const std::filesystem::path& path) noexcept {
    // ENOTDIR means a component on the way is not a folder, so it is a path error whatever the
    // file is.
    if (err == ENOTDIR) return ERROR_PATH_NOT_FOUND;
    if (err != ENOENT) return Win32ErrorFromErrno(err);
    // The file is missing: was it the file, or a folder on the way?
    std::filesystem::path parent = path.parent_path();
    // A bare name such as "out.txt" has no parent part.
    if (parent.empty()) return ERROR_FILE_NOT_FOUND;  // relative to the current folder, which exists
    struct stat st {};
    // Creating "/data/missing/out.txt" where /data/missing is absent, or not a folder, gives
    // ERROR_PATH_NOT_FOUND; "/data/out.txt" with /data present gives ERROR_FILE_NOT_FOUND.
    if (::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return ERROR_FILE_NOT_FOUND;
    return ERROR_PATH_NOT_FOUND;
}

// The first entry with an equal status wins: 0xC0000023 gives ERROR_INSUFFICIENT_BUFFER (122).
std::uint32_t Win32ErrorFromNtStatus(std::uint32_t status) noexcept {
    for (const StatusMapping& m : kStatusTable) {
        if (m.status == status) return m.win32;
    }
    // Also covers informational and warning statuses absent from the table, so a caller cannot
    // tell an unknown success from an unknown error by this value alone.
    return ERROR_MR_MID_NOT_FOUND;
}

}  // namespace tenrec::win32
