#pragma once
// Win32 error codes, the calling thread's last error, and the translations from
// errno and from NTSTATUS that the rest of the stand-in uses.

#include <cstdint>
#include <filesystem>

namespace tenrec::win32 {

inline constexpr std::uint32_t ERROR_SUCCESS = 0;
inline constexpr std::uint32_t ERROR_INVALID_FUNCTION = 1;
inline constexpr std::uint32_t ERROR_FILE_NOT_FOUND = 2;
inline constexpr std::uint32_t ERROR_PATH_NOT_FOUND = 3;
inline constexpr std::uint32_t ERROR_TOO_MANY_OPEN_FILES = 4;
inline constexpr std::uint32_t ERROR_ACCESS_DENIED = 5;
inline constexpr std::uint32_t ERROR_INVALID_HANDLE = 6;
inline constexpr std::uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr std::uint32_t ERROR_INVALID_DATA = 13;
inline constexpr std::uint32_t ERROR_OUTOFMEMORY = 14;
inline constexpr std::uint32_t ERROR_NOT_SAME_DEVICE = 17;
inline constexpr std::uint32_t ERROR_WRITE_PROTECT = 19;
inline constexpr std::uint32_t ERROR_NOT_READY = 21;
inline constexpr std::uint32_t ERROR_WRITE_FAULT = 29;
inline constexpr std::uint32_t ERROR_READ_FAULT = 30;
inline constexpr std::uint32_t ERROR_GEN_FAILURE = 31;
inline constexpr std::uint32_t ERROR_SHARING_VIOLATION = 32;
inline constexpr std::uint32_t ERROR_HANDLE_EOF = 38;
inline constexpr std::uint32_t ERROR_NOT_SUPPORTED = 50;
inline constexpr std::uint32_t ERROR_FILE_EXISTS = 80;
inline constexpr std::uint32_t ERROR_INVALID_PARAMETER = 87;
inline constexpr std::uint32_t ERROR_DISK_FULL = 112;
inline constexpr std::uint32_t ERROR_SEM_TIMEOUT = 121;
inline constexpr std::uint32_t ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr std::uint32_t ERROR_NEGATIVE_SEEK = 131;
inline constexpr std::uint32_t ERROR_DIR_NOT_EMPTY = 145;
inline constexpr std::uint32_t ERROR_BUSY = 170;
inline constexpr std::uint32_t ERROR_ALREADY_EXISTS = 183;
inline constexpr std::uint32_t ERROR_FILENAME_EXCED_RANGE = 206;
inline constexpr std::uint32_t ERROR_FILE_TOO_LARGE = 223;
inline constexpr std::uint32_t ERROR_MORE_DATA = 234;
inline constexpr std::uint32_t ERROR_WAIT_TIMEOUT = 258;
inline constexpr std::uint32_t ERROR_MR_MID_NOT_FOUND = 317;
inline constexpr std::uint32_t ERROR_INVALID_ADDRESS = 487;
inline constexpr std::uint32_t ERROR_OPERATION_ABORTED = 995;
inline constexpr std::uint32_t ERROR_IO_PENDING = 997;
inline constexpr std::uint32_t ERROR_FILE_INVALID = 1006;
inline constexpr std::uint32_t ERROR_IO_DEVICE = 1117;
inline constexpr std::uint32_t ERROR_MAPPED_ALIGNMENT = 1132;
inline constexpr std::uint32_t ERROR_DEVICE_NOT_CONNECTED = 1167;
inline constexpr std::uint32_t ERROR_USER_MAPPED_FILE = 1224;
inline constexpr std::uint32_t ERROR_NO_SYSTEM_RESOURCES = 1450;
inline constexpr std::uint32_t ERROR_TIMEOUT = 1460;
inline constexpr std::uint32_t ERROR_DEVICE_REMOVED = 1617;
inline constexpr std::uint32_t ERROR_INVALID_USER_BUFFER = 1784;
inline constexpr std::uint32_t ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
inline constexpr std::uint32_t ERROR_NOT_ENOUGH_QUOTA = 1816;
inline constexpr std::uint32_t ERROR_CANT_RESOLVE_FILENAME = 1921;

/// The calling thread's last error, as every failing function of this stand-in leaves it.
[[nodiscard]] std::uint32_t GetLastError() noexcept;
void SetLastError(std::uint32_t code) noexcept;

/// The Win32 code for an errno value. ENOENT gives ERROR_FILE_NOT_FOUND; use the
/// path form below when the error came from a path.
[[nodiscard]] std::uint32_t Win32ErrorFromErrno(int err) noexcept;

/// As above, but ENOENT and ENOTDIR are told apart as Windows does: the file itself
/// missing (its folder exists) is ERROR_FILE_NOT_FOUND, a missing or non-folder
/// component on the way to it is ERROR_PATH_NOT_FOUND.
[[nodiscard]] std::uint32_t Win32ErrorFromPathErrno(int err, const std::filesystem::path& path) noexcept;

/// The Win32 code for an NTSTATUS, as the system translates a driver's answer
/// to DeviceIoControl. A status the table does not know gives ERROR_MR_MID_NOT_FOUND.
[[nodiscard]] std::uint32_t Win32ErrorFromNtStatus(std::uint32_t status) noexcept;

/// NT_SUCCESS: success and informational statuses (top bit clear).
[[nodiscard]] constexpr bool NtSuccess(std::uint32_t status) noexcept { return (status & 0x80000000u) == 0; }

/// NT_ERROR: error statuses (both top bits set); warnings are neither success nor error.
[[nodiscard]] constexpr bool NtError(std::uint32_t status) noexcept { return (status >> 30) == 3; }

}  // namespace tenrec::win32
