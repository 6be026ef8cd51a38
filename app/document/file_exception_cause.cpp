/*
 * Turns a Win32 error code from a failed file operation into the framework's file-exception cause
 * shown as "m_cause" in save failure messages. A single switch does it, with several related codes
 * sharing one cause. Only ERROR_SUCCESS gives None, and any code without a case gives
 * GenericException.
 */
#include "app/document/file_exception_cause.h"

#include "platform/win32/error_codes.h"

namespace tenrec::document {
namespace {

// Codes the stand-in does not name itself.
constexpr std::uint32_t ERROR_CURRENT_DIRECTORY = 16;
constexpr std::uint32_t ERROR_LOCK_VIOLATION = 33;
constexpr std::uint32_t ERROR_HANDLE_DISK_FULL = 39;

}  // namespace

// No case returns DirectoryFull, so that cause never comes from this function.
FileExceptionCause FileExceptionCauseFor(std::uint32_t code) noexcept {
    using enum FileExceptionCause;
    switch (code) {
        case win32::ERROR_SUCCESS:
            return None;
        case win32::ERROR_FILE_NOT_FOUND:
            return FileNotFound;
        case win32::ERROR_PATH_NOT_FOUND:
        // An over-long file name counts as a bad path, the same as a missing folder.
        case win32::ERROR_FILENAME_EXCED_RANGE:
            return BadPath;
        case win32::ERROR_TOO_MANY_OPEN_FILES:
            return TooManyOpenFiles;
        case win32::ERROR_ACCESS_DENIED:
        // A write-protected medium reports the same cause as a refused access.
        case win32::ERROR_WRITE_PROTECT:
            return AccessDenied;
        case win32::ERROR_INVALID_HANDLE:
        case win32::ERROR_INVALID_DATA:
        case win32::ERROR_FILE_INVALID:
            return InvalidFile;
        case ERROR_CURRENT_DIRECTORY:
            return RemoveCurrentDir;
        case win32::ERROR_NEGATIVE_SEEK:
            return BadSeek;
        case win32::ERROR_NOT_READY:
        case win32::ERROR_WRITE_FAULT:
        case win32::ERROR_READ_FAULT:
        case win32::ERROR_GEN_FAILURE:
        case win32::ERROR_IO_DEVICE:
            return HardIo;
        case win32::ERROR_SHARING_VIOLATION:
            return SharingViolation;
        case ERROR_LOCK_VIOLATION:
            return LockViolation;
        case win32::ERROR_DISK_FULL:
        // Both disk-full codes give DiskFull, so callers need only test one cause.
        case ERROR_HANDLE_DISK_FULL:
            return DiskFull;
        case win32::ERROR_HANDLE_EOF:
            return EndOfFile;
        default:
            return GenericException;
    }
}

}  // namespace tenrec::document
