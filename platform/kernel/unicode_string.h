#pragma once
// UNICODE_STRING and the Rtl routines the driver builds its names with.
// WCHAR is char16_t; lengths are in bytes, as on Windows.

#include <string>
#include <string_view>

#include "platform/kernel/types.h"

namespace tenrec::kernel {

/// Points `destination` at `source` (not copied); Length excludes and MaximumLength includes the NUL.
void RtlInitUnicodeString(PUNICODE_STRING destination, PCWSTR source) noexcept;

/// Writes `value` in `base` (0 or 10, 2, 8, 16) into the string's buffer, replacing its contents,
/// with a NUL when there is room. STATUS_BUFFER_OVERFLOW when the digits do not fit,
/// STATUS_INVALID_PARAMETER for another base.
NTSTATUS RtlIntegerToUnicodeString(ULONG value, ULONG base, PUNICODE_STRING string) noexcept;

/// Appends `source`; STATUS_BUFFER_TOO_SMALL (nothing changed) when it does not fit.
NTSTATUS RtlAppendUnicodeStringToString(PUNICODE_STRING destination, PCUNICODE_STRING source) noexcept;
/// Appends a NUL-terminated string; STATUS_BUFFER_TOO_SMALL when it does not fit.
NTSTATUS RtlAppendUnicodeToString(PUNICODE_STRING destination, PCWSTR source) noexcept;

/// Copies as much of `source` as fits (nullptr empties the destination), with a NUL when there is room.
void RtlCopyUnicodeString(PUNICODE_STRING destination, PCUNICODE_STRING source) noexcept;

/// Frees a buffer the kernel allocated for the string (e.g. a registry query) and empties it.
void RtlFreeUnicodeString(PUNICODE_STRING string) noexcept;

/// Compares two strings, ignoring ASCII case when asked.
[[nodiscard]] BOOLEAN RtlEqualUnicodeString(PCUNICODE_STRING first, PCUNICODE_STRING second,
                                            BOOLEAN caseInsensitive) noexcept;

/// The string's characters (Length bytes).
[[nodiscard]] std::u16string_view ViewOf(const UNICODE_STRING& string) noexcept;
/// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
[[nodiscard]] std::string ToUtf8(std::u16string_view text);
/// UTF-8 to UTF-16; an invalid sequence becomes U+FFFD.
[[nodiscard]] std::u16string ToUtf16(std::string_view text);
/// Upper-cases ASCII letters only (names compare this way here).
[[nodiscard]] std::u16string AsciiUpper(std::u16string_view text);

}  // namespace tenrec::kernel
