#pragma once
// The basic Windows kernel types, with their Windows names and widths on x64.
// Everything of the kernel stand-in lives in tenrec::kernel; driver code says
// `using namespace tenrec::kernel;` and then reads like a WDM driver.

#include <cstddef>
#include <cstdint>

namespace tenrec::kernel {

using UCHAR = std::uint8_t;
using CHAR = char;
using CCHAR = char;
using BOOLEAN = std::uint8_t;
using USHORT = std::uint16_t;
using CSHORT = std::int16_t;
using ULONG = std::uint32_t;
using LONG = std::int32_t;
using ULONG64 = std::uint64_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using ULONG_PTR = std::uintptr_t;
using SIZE_T = std::size_t;
using PVOID = void*;
using HANDLE = void*;
using PHANDLE = HANDLE*;
using WCHAR = char16_t;
using PWSTR = WCHAR*;
using PWCHAR = WCHAR*;
using PCWSTR = const WCHAR*;
using PUCHAR = UCHAR*;
using PULONG = ULONG*;
using PLONG = LONG*;
using NTSTATUS = LONG;
using KIRQL = UCHAR;
using PKIRQL = KIRQL*;
using KPRIORITY = LONG;
using KPROCESSOR_MODE = CCHAR;
using DEVICE_TYPE = ULONG;
using LCID = ULONG;
using ACCESS_MASK = ULONG;

inline constexpr BOOLEAN TRUE = 1;
inline constexpr BOOLEAN FALSE = 0;

inline constexpr KPROCESSOR_MODE KernelMode = 0;
inline constexpr KPROCESSOR_MODE UserMode = 1;

/// 64-bit signed value with its two halves, as Windows passes times and offsets.
union LARGE_INTEGER {
    struct {
        ULONG LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
};
using PLARGE_INTEGER = LARGE_INTEGER*;
static_assert(sizeof(LARGE_INTEGER) == 8);

/// Counted UTF-16 string; Length and MaximumLength are in bytes, Buffer need not be NUL-terminated.
struct UNICODE_STRING {
    USHORT Length;
    USHORT MaximumLength;
    PWSTR Buffer;
};
using PUNICODE_STRING = UNICODE_STRING*;
using PCUNICODE_STRING = const UNICODE_STRING*;

/// Final status of a request and its byte count (or, for some requests, a pointer to its result).
struct IO_STATUS_BLOCK {
    NTSTATUS Status;
    ULONG_PTR Information;
};
using PIO_STATUS_BLOCK = IO_STATUS_BLOCK*;

/// Builds a pool tag from its four characters as they appear in memory ("Filt").
[[nodiscard]] constexpr ULONG PoolTag(const char (&text)[5]) noexcept {
    return static_cast<ULONG>(static_cast<UCHAR>(text[0])) |
           (static_cast<ULONG>(static_cast<UCHAR>(text[1])) << 8) |
           (static_cast<ULONG>(static_cast<UCHAR>(text[2])) << 16) |
           (static_cast<ULONG>(static_cast<UCHAR>(text[3])) << 24);
}

/// CTL_CODE: a control code from device type, function, transfer method and access.
[[nodiscard]] constexpr ULONG CTL_CODE(ULONG deviceType, ULONG function, ULONG method,
                                       ULONG access) noexcept {
    return (deviceType << 16) | (access << 14) | (function << 2) | method;
}

// Transfer methods of a control code (its low two bits) and the access it asks for.
inline constexpr ULONG METHOD_BUFFERED = 0;
inline constexpr ULONG METHOD_IN_DIRECT = 1;
inline constexpr ULONG METHOD_OUT_DIRECT = 2;
inline constexpr ULONG METHOD_NEITHER = 3;
inline constexpr ULONG FILE_ANY_ACCESS = 0;

/// The transfer method a control code names.
[[nodiscard]] constexpr ULONG METHOD_FROM_CTL_CODE(ULONG code) noexcept { return code & 3; }

}  // namespace tenrec::kernel
