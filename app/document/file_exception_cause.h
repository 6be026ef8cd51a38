#pragma once
// The framework's file-exception cause numbers ("m_cause" in the save failure messages)
// and the one that a system error code stands for.

#include <cstdint>

namespace tenrec::document {

enum class FileExceptionCause : int {
    None = 0,
    GenericException = 1,
    FileNotFound = 2,
    BadPath = 3,
    TooManyOpenFiles = 4,
    AccessDenied = 5,
    InvalidFile = 6,
    RemoveCurrentDir = 7,
    DirectoryFull = 8,
    BadSeek = 9,
    HardIo = 10,
    SharingViolation = 11,
    LockViolation = 12,
    DiskFull = 13,
    EndOfFile = 14,
};

/// The cause a failed file operation with Win32 error `code` reports.
[[nodiscard]] FileExceptionCause FileExceptionCauseFor(std::uint32_t code) noexcept;

}  // namespace tenrec::document
