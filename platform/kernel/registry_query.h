#pragma once
// RtlQueryRegistryValues over the file-backed registry (platform/registry).
// "\Registry\Machine\<key>" is HKEY_LOCAL_MACHINE <key>. A key that has no
// values file reads as an empty key, so every entry takes its default.
//
// RTL_QUERY_REGISTRY_DIRECT stores a value into EntryContext:
// - REG_SZ: EntryContext is a UNICODE_STRING. With a null Buffer, a buffer is
//   allocated (paged pool, freed with RtlFreeUnicodeString); otherwise the text
//   and its NUL must fit MaximumLength (else STATUS_BUFFER_TOO_SMALL).
// - REG_DWORD and other data of at most 4 bytes: the bytes are stored at EntryContext.
// - REG_BINARY of more than 4 bytes: EntryContext starts with a LONG giving the
//   buffer's size in bytes. Negative (-size): only the data is stored, from the
//   buffer's start. Positive: the buffer receives the data length (ULONG), the type
//   (ULONG), then the data. A value larger than the buffer is STATUS_BUFFER_TOO_SMALL
//   and nothing is stored.
// A direct entry whose stored value has another type than the one expected (the
// TYPECHECK type, else DefaultType when it is not REG_NONE) is refused with
// STATUS_OBJECT_TYPE_MISMATCH and nothing is stored: a text written into a ULONG
// would overrun it.

#include <filesystem>

#include "platform/kernel/types.h"

namespace tenrec::kernel {

inline constexpr ULONG REG_NONE = 0;
inline constexpr ULONG REG_SZ = 1;
inline constexpr ULONG REG_EXPAND_SZ = 2;
inline constexpr ULONG REG_BINARY = 3;
inline constexpr ULONG REG_DWORD = 4;
inline constexpr ULONG REG_MULTI_SZ = 7;

inline constexpr ULONG RTL_REGISTRY_ABSOLUTE = 0;  // Path is "\Registry\Machine\..."
inline constexpr ULONG RTL_REGISTRY_SERVICES = 1;  // Path is relative to ...\CurrentControlSet\Services
inline constexpr ULONG RTL_REGISTRY_CONTROL = 2;   // Path is relative to ...\CurrentControlSet\Control
inline constexpr ULONG RTL_REGISTRY_OPTIONAL = 0x80000000;

inline constexpr ULONG RTL_QUERY_REGISTRY_REQUIRED = 0x00000004;
inline constexpr ULONG RTL_QUERY_REGISTRY_NOEXPAND = 0x00000010;
inline constexpr ULONG RTL_QUERY_REGISTRY_DIRECT = 0x00000020;
inline constexpr ULONG RTL_QUERY_REGISTRY_TYPECHECK = 0x00000100;
inline constexpr ULONG RTL_QUERY_REGISTRY_TYPECHECK_SHIFT = 24;

using PRTL_QUERY_REGISTRY_ROUTINE = NTSTATUS (*)(PWSTR valueName, ULONG valueType, PVOID valueData,
                                                 ULONG valueLength, PVOID context, PVOID entryContext);

/// One entry of a query table; the table ends with an entry whose QueryRoutine and Name are null.
struct RTL_QUERY_REGISTRY_TABLE {
    PRTL_QUERY_REGISTRY_ROUTINE QueryRoutine;  // called per value unless DIRECT; Name null: every value
    ULONG Flags;
    PWSTR Name;
    PVOID EntryContext;
    ULONG DefaultType;    // REG_NONE: no default; with TYPECHECK the expected type in the top byte
    PVOID DefaultData;    // null: no default either
    ULONG DefaultLength;  // 0: a REG_SZ default's own length, 4 for REG_DWORD
};
using PRTL_QUERY_REGISTRY_TABLE = RTL_QUERY_REGISTRY_TABLE*;

/// Reads the values named by the table. Absent values take their defaults; an absent value
/// without a default is skipped, or STATUS_OBJECT_NAME_NOT_FOUND when REQUIRED. Stops at the
/// first entry that fails and returns its status (STATUS_REGISTRY_CORRUPT for an unreadable
/// key file). Passive level only.
NTSTATUS RtlQueryRegistryValues(ULONG relativeTo, PCWSTR path, PRTL_QUERY_REGISTRY_TABLE queryTable,
                                PVOID context, PVOID environment) noexcept;

/// The registry the kernel reads (default: registry::Registry::DefaultRoot() at each query).
void SetRegistryRoot(std::filesystem::path root);
void ResetRegistryRoot();

}  // namespace tenrec::kernel
