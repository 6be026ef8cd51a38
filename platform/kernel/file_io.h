#pragma once
// Kernel file writes: ZwCreateFile / ZwWriteFile / ZwClose on Windows paths
// mapped onto the Linux file system (see drive_paths.h). Passive level only.
// Share access is not enforced.

#include "platform/kernel/types.h"

namespace tenrec::kernel {

inline constexpr ULONG OBJ_CASE_INSENSITIVE = 0x00000040;
inline constexpr ULONG OBJ_KERNEL_HANDLE = 0x00000200;

struct OBJECT_ATTRIBUTES {
    ULONG Length;
    HANDLE RootDirectory;  // must be null: names are full paths
    PUNICODE_STRING ObjectName;
    ULONG Attributes;
    PVOID SecurityDescriptor;
    PVOID SecurityQualityOfService;
};
using POBJECT_ATTRIBUTES = OBJECT_ATTRIBUTES*;

inline void InitializeObjectAttributes(POBJECT_ATTRIBUTES attributes, PUNICODE_STRING name, ULONG flags,
                                       HANDLE rootDirectory, PVOID securityDescriptor) noexcept {
    attributes->Length = sizeof(OBJECT_ATTRIBUTES);
    attributes->RootDirectory = rootDirectory;
    attributes->ObjectName = name;
    attributes->Attributes = flags;
    attributes->SecurityDescriptor = securityDescriptor;
    attributes->SecurityQualityOfService = nullptr;
}

// Access rights.
inline constexpr ACCESS_MASK FILE_READ_DATA = 0x0001;
inline constexpr ACCESS_MASK FILE_WRITE_DATA = 0x0002;
inline constexpr ACCESS_MASK FILE_APPEND_DATA = 0x0004;
inline constexpr ACCESS_MASK SYNCHRONIZE = 0x00100000;
inline constexpr ACCESS_MASK GENERIC_ALL = 0x10000000;
inline constexpr ACCESS_MASK GENERIC_WRITE = 0x40000000;
inline constexpr ACCESS_MASK GENERIC_READ = 0x80000000;

inline constexpr ULONG FILE_ATTRIBUTE_NORMAL = 0x00000080;
inline constexpr ULONG FILE_SHARE_READ = 0x00000001;
inline constexpr ULONG FILE_SHARE_WRITE = 0x00000002;
inline constexpr ULONG FILE_SHARE_DELETE = 0x00000004;

// Create dispositions.
inline constexpr ULONG FILE_SUPERSEDE = 0;
inline constexpr ULONG FILE_OPEN = 1;
inline constexpr ULONG FILE_CREATE = 2;
inline constexpr ULONG FILE_OPEN_IF = 3;
inline constexpr ULONG FILE_OVERWRITE = 4;
inline constexpr ULONG FILE_OVERWRITE_IF = 5;

// Create options.
inline constexpr ULONG FILE_DIRECTORY_FILE = 0x00000001;
inline constexpr ULONG FILE_WRITE_THROUGH = 0x00000002;
inline constexpr ULONG FILE_SYNCHRONOUS_IO_ALERT = 0x00000010;
inline constexpr ULONG FILE_SYNCHRONOUS_IO_NONALERT = 0x00000020;
inline constexpr ULONG FILE_NON_DIRECTORY_FILE = 0x00000040;

// IoStatusBlock->Information after ZwCreateFile.
inline constexpr ULONG_PTR FILE_SUPERSEDED = 0;
inline constexpr ULONG_PTR FILE_OPENED = 1;
inline constexpr ULONG_PTR FILE_CREATED = 2;
inline constexpr ULONG_PTR FILE_OVERWRITTEN = 3;

/// ByteOffset values of ZwWriteFile (HighPart -1) meaning the current position and the end.
inline constexpr LONGLONG FILE_USE_FILE_POINTER_POSITION = -2;
inline constexpr LONGLONG FILE_WRITE_TO_END_OF_FILE = -1;

/// Opens or creates a file. Errors: STATUS_OBJECT_PATH_NOT_FOUND (a folder is missing),
/// STATUS_OBJECT_NAME_NOT_FOUND (FILE_OPEN/FILE_OVERWRITE of a missing file),
/// STATUS_OBJECT_NAME_COLLISION (FILE_CREATE of an existing file), STATUS_OBJECT_NAME_INVALID,
/// STATUS_OBJECT_PATH_SYNTAX_BAD, STATUS_ACCESS_DENIED, STATUS_FILE_IS_A_DIRECTORY,
/// STATUS_INVALID_PARAMETER. Directories cannot be opened.
NTSTATUS ZwCreateFile(PHANDLE fileHandle, ACCESS_MASK desiredAccess, POBJECT_ATTRIBUTES objectAttributes,
                      PIO_STATUS_BLOCK ioStatusBlock, PLARGE_INTEGER allocationSize, ULONG fileAttributes,
                      ULONG shareAccess, ULONG createDisposition, ULONG createOptions, PVOID eaBuffer,
                      ULONG eaLength) noexcept;

/// Writes all `length` bytes at `byteOffset` (nullptr or FILE_USE_FILE_POINTER_POSITION: the
/// current position). Information = bytes written. STATUS_DISK_FULL when space runs out,
/// STATUS_ACCESS_DENIED on a handle opened without write access, STATUS_INVALID_HANDLE.
NTSTATUS ZwWriteFile(HANDLE fileHandle, HANDLE event, PVOID apcRoutine, PVOID apcContext,
                     PIO_STATUS_BLOCK ioStatusBlock, PVOID buffer, ULONG length, PLARGE_INTEGER byteOffset,
                     PULONG key) noexcept;

/// Closes a handle from ZwCreateFile; STATUS_INVALID_HANDLE for any other value.
NTSTATUS ZwClose(HANDLE handle) noexcept;

}  // namespace tenrec::kernel
