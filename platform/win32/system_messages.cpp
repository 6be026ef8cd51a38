/*
 * Maps Win32 error codes to fixed English sentences. The codes and texts sit in one constant
 * table, built at compile time. SystemMessageText searches that table and either copies out the
 * matching text or reports that there is none. No state changes between calls.
 */
#include "platform/win32/system_messages.h"

#include "platform/win32/error_codes.h"

namespace tenrec::win32 {
namespace {

// One table row. text points at a string literal with static storage, so the table needs no
// allocation or cleanup.
struct Message {
    std::uint32_t code;
    const char* text;
};

// Rows are searched front to back and the first match wins, so if a code is listed twice only its
// first text is ever returned. The order of distinct codes does not affect any result. A code
// missing from this table yields nullopt, not a generic text, so adding a message means adding a
// row here.
constexpr Message kMessages[] = {
    {ERROR_SUCCESS, "The operation finished successfully."},
    {ERROR_INVALID_FUNCTION, "The function is not valid for this object."},
    {ERROR_FILE_NOT_FOUND, "The system could not find the named file."},
    {ERROR_PATH_NOT_FOUND, "The system could not find the named path."},
    {ERROR_TOO_MANY_OPEN_FILES, "The system cannot open any more files."},
    {ERROR_ACCESS_DENIED, "Access was denied."},
    {ERROR_INVALID_HANDLE, "The handle is not valid."},
    {ERROR_NOT_ENOUGH_MEMORY, "There is not enough memory to carry out this command."},
    {ERROR_INVALID_DATA, "The data are not valid."},
    {ERROR_OUTOFMEMORY, "There is not enough storage to finish this operation."},
    {ERROR_NOT_SAME_DEVICE, "The file cannot be moved to a different disk drive."},
    {ERROR_WRITE_PROTECT, "The medium is write-protected."},
    {ERROR_NOT_READY, "The device is not ready."},
    {ERROR_WRITE_FAULT, "The system could not write to the device."},
    {ERROR_READ_FAULT, "The system could not read from the device."},
    {ERROR_GEN_FAILURE, "A device attached to the system does not work."},
    {ERROR_SHARING_VIOLATION, "The file cannot be used because another process is using it."},
    {ERROR_HANDLE_EOF, "The end of the file was reached."},
    {ERROR_NOT_SUPPORTED, "The request is not supported."},
    {ERROR_FILE_EXISTS, "The file already exists."},
    {ERROR_INVALID_PARAMETER, "A parameter is not valid."},
    {ERROR_DISK_FULL, "There is no space left on the disk."},
    {ERROR_SEM_TIMEOUT, "The time-out period of the semaphore expired."},
    {ERROR_INSUFFICIENT_BUFFER, "The data area given to the system call is too small."},
    {ERROR_NEGATIVE_SEEK, "The file pointer cannot be set before the start of the file."},
    {ERROR_DIR_NOT_EMPTY, "The folder is not empty."},
    {ERROR_BUSY, "The requested resource is busy."},
    {ERROR_ALREADY_EXISTS, "The file cannot be created because it already exists."},
    {ERROR_FILENAME_EXCED_RANGE, "The file name or extension is too long."},
    {ERROR_FILE_TOO_LARGE, "The file is too large for this operation."},
    {ERROR_MORE_DATA, "More data are available."},
    {ERROR_WAIT_TIMEOUT, "The wait operation timed out."},
    {ERROR_MR_MID_NOT_FOUND, "The system has no message text for this message number."},
    {ERROR_INVALID_ADDRESS, "The address is not valid."},
    {ERROR_OPERATION_ABORTED, "The I/O operation was aborted."},
    {ERROR_IO_PENDING, "An overlapped I/O operation is still in progress."},
    {ERROR_FILE_INVALID, "The file is no longer valid for this operation."},
    {ERROR_IO_DEVICE, "The request could not be carried out because of an I/O device error."},
    {ERROR_MAPPED_ALIGNMENT, "The base address or the file offset is not properly aligned."},
    {ERROR_DEVICE_NOT_CONNECTED, "The device is not connected."},
    {ERROR_USER_MAPPED_FILE, "The operation is not allowed on a file with a mapped section open."},
    {ERROR_NO_SYSTEM_RESOURCES, "There are not enough system resources to finish the requested service."},
    {ERROR_TIMEOUT, "The operation returned because its time-out period expired."},
    {ERROR_DEVICE_REMOVED, "The device has been removed."},
    {ERROR_INVALID_USER_BUFFER, "The supplied user buffer is not valid for the requested operation."},
    {ERROR_RESOURCE_TYPE_NOT_FOUND, "The file carries no resource of the requested type."},
    {ERROR_NOT_ENOUGH_QUOTA, "There is not enough quota to process this command."},
    {ERROR_CANT_RESOLVE_FILENAME, "The name of the file cannot be resolved by the system."},
};

}  // namespace

// Linear scan over the whole table, so the cost grows with the number of rows. An unknown code
// costs a full pass before the fallback.
std::optional<std::string> SystemMessageText(std::uint32_t code) {
    for (const Message& m : kMessages) {
        // The literal is copied into a new std::string, so the caller owns the result and may
        // change it.
        if (m.code == code) return std::string(m.text);
    }
    // Reached only when no row matches. ERROR_SUCCESS has a row, so code 0 still returns a text.
    return std::nullopt;
}

}  // namespace tenrec::win32
