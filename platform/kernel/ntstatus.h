/*
 * NTSTATUS constants and the severity tests on them. Each value is written as its unsigned hex
 * code and converted to the signed NTSTATUS, so every code with the top bit set becomes negative.
 */
#pragma once
// NTSTATUS values the driver, the I/O manager and the bus driver exchange.

#include "platform/kernel/types.h"

namespace tenrec::kernel {

[[nodiscard]] constexpr NTSTATUS MakeNtStatus(ULONG value) noexcept { return static_cast<NTSTATUS>(value); }

// Negative means failure, so warnings (0x8...) and errors (0xC...) both fail. STATUS_PENDING
// (0x103) passes, so a caller must compare against it separately.
[[nodiscard]] constexpr bool NT_SUCCESS(NTSTATUS status) noexcept { return status >= 0; }
[[nodiscard]] constexpr bool NT_INFORMATION(NTSTATUS status) noexcept {
    // The top two bits give the class. For STATUS_TIMEOUT, 0x102 >> 30 is 0, so it is none of
    // informational, warning or error, yet NT_SUCCESS holds.
    return (static_cast<ULONG>(status) >> 30) == 1;
}
[[nodiscard]] constexpr bool NT_WARNING(NTSTATUS status) noexcept {
    // STATUS_BUFFER_OVERFLOW: 0x80000005 >> 30 = 2, so NT_WARNING is true and NT_SUCCESS false.
    return (static_cast<ULONG>(status) >> 30) == 2;
}
[[nodiscard]] constexpr bool NT_ERROR(NTSTATUS status) noexcept {
    // STATUS_UNSUCCESSFUL: 0xC0000001 >> 30 = 3, so it is an error.
    return (static_cast<ULONG>(status) >> 30) == 3;
}

inline constexpr NTSTATUS STATUS_SUCCESS = 0;
// The same value as STATUS_SUCCESS, so a wait result of 0 reads as either.
inline constexpr NTSTATUS STATUS_WAIT_0 = 0;
inline constexpr NTSTATUS STATUS_TIMEOUT = 0x00000102;
inline constexpr NTSTATUS STATUS_PENDING = 0x00000103;

inline constexpr NTSTATUS STATUS_BUFFER_OVERFLOW = MakeNtStatus(0x80000005);
inline constexpr NTSTATUS STATUS_DEVICE_BUSY = MakeNtStatus(0x80000011);
inline constexpr NTSTATUS STATUS_NO_MORE_ENTRIES = MakeNtStatus(0x8000001A);

inline constexpr NTSTATUS STATUS_UNSUCCESSFUL = MakeNtStatus(0xC0000001);
inline constexpr NTSTATUS STATUS_NOT_IMPLEMENTED = MakeNtStatus(0xC0000002);
inline constexpr NTSTATUS STATUS_INVALID_HANDLE = MakeNtStatus(0xC0000008);
inline constexpr NTSTATUS STATUS_INVALID_PARAMETER = MakeNtStatus(0xC000000D);
inline constexpr NTSTATUS STATUS_NO_SUCH_DEVICE = MakeNtStatus(0xC000000E);
inline constexpr NTSTATUS STATUS_INVALID_DEVICE_REQUEST = MakeNtStatus(0xC0000010);
// An error-class value, but when a completion routine returns it, the walk back up the stack stops
// instead of a failure being reported.
inline constexpr NTSTATUS STATUS_MORE_PROCESSING_REQUIRED = MakeNtStatus(0xC0000016);
inline constexpr NTSTATUS STATUS_NO_MEMORY = MakeNtStatus(0xC0000017);
inline constexpr NTSTATUS STATUS_ACCESS_DENIED = MakeNtStatus(0xC0000022);
inline constexpr NTSTATUS STATUS_BUFFER_TOO_SMALL = MakeNtStatus(0xC0000023);
inline constexpr NTSTATUS STATUS_OBJECT_TYPE_MISMATCH = MakeNtStatus(0xC0000024);
inline constexpr NTSTATUS STATUS_OBJECT_NAME_INVALID = MakeNtStatus(0xC0000033);
inline constexpr NTSTATUS STATUS_OBJECT_NAME_NOT_FOUND = MakeNtStatus(0xC0000034);
inline constexpr NTSTATUS STATUS_OBJECT_NAME_COLLISION = MakeNtStatus(0xC0000035);
inline constexpr NTSTATUS STATUS_OBJECT_PATH_NOT_FOUND = MakeNtStatus(0xC000003A);
inline constexpr NTSTATUS STATUS_OBJECT_PATH_SYNTAX_BAD = MakeNtStatus(0xC000003B);
inline constexpr NTSTATUS STATUS_DELETE_PENDING = MakeNtStatus(0xC0000056);
inline constexpr NTSTATUS STATUS_DISK_FULL = MakeNtStatus(0xC000007F);
inline constexpr NTSTATUS STATUS_INSUFFICIENT_RESOURCES = MakeNtStatus(0xC000009A);
inline constexpr NTSTATUS STATUS_DEVICE_NOT_CONNECTED = MakeNtStatus(0xC000009D);
inline constexpr NTSTATUS STATUS_MEDIA_WRITE_PROTECTED = MakeNtStatus(0xC00000A2);
inline constexpr NTSTATUS STATUS_FILE_IS_A_DIRECTORY = MakeNtStatus(0xC00000BA);
inline constexpr NTSTATUS STATUS_NOT_SUPPORTED = MakeNtStatus(0xC00000BB);
inline constexpr NTSTATUS STATUS_NOT_A_DIRECTORY = MakeNtStatus(0xC0000103);
inline constexpr NTSTATUS STATUS_NAME_TOO_LONG = MakeNtStatus(0xC0000106);
inline constexpr NTSTATUS STATUS_CANCELLED = MakeNtStatus(0xC0000120);
inline constexpr NTSTATUS STATUS_REGISTRY_CORRUPT = MakeNtStatus(0xC000014C);
inline constexpr NTSTATUS STATUS_INVALID_DEVICE_STATE = MakeNtStatus(0xC0000184);
inline constexpr NTSTATUS STATUS_IO_DEVICE_ERROR = MakeNtStatus(0xC0000185);
inline constexpr NTSTATUS STATUS_INVALID_BUFFER_SIZE = MakeNtStatus(0xC0000206);
inline constexpr NTSTATUS STATUS_DEVICE_REMOVED = MakeNtStatus(0xC00002B6);

}  // namespace tenrec::kernel
