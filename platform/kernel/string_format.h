#pragma once
// RtlStringCchPrintfW: bounded wide formatting for names and paths, in place of
// the unbounded swprintf (which writes past a buffer its text does not fit).
// Conversions: %d %i %u %x %X %c, %s and %ws (WCHAR string), %hs and %S (char
// string), %wZ (UNICODE_STRING*), %%; flags '-' and '0', a width, and the length
// modifiers h l ll I64. The arguments are type-checked at run time: a missing
// argument or one that does not suit its conversion is STATUS_INVALID_PARAMETER.

#include <array>
#include <concepts>
#include <cstdint>
#include <span>

#include "platform/kernel/ntstatus.h"
#include "platform/kernel/types.h"

namespace tenrec::kernel {

/// Largest destination RtlStringCch* functions accept, in characters.
inline constexpr SIZE_T NTSTRSAFE_MAX_CCH = 2147483647;

class FormatArgument {
public:
    enum class Kind { Integer, WideString, NarrowString, CountedString };

    template <std::integral T>
    FormatArgument(T value) noexcept  // NOLINT(google-explicit-constructor): built from the call's arguments
        : m_kind(Kind::Integer),
          m_integer(static_cast<std::int64_t>(value)),
          m_bytes(sizeof(T) < sizeof(int) ? sizeof(int) : sizeof(T)) {}
    FormatArgument(PCWSTR text) noexcept : m_kind(Kind::WideString), m_pointer(text) {}         // NOLINT
    FormatArgument(PWSTR text) noexcept : m_kind(Kind::WideString), m_pointer(text) {}          // NOLINT
    FormatArgument(const char* text) noexcept : m_kind(Kind::NarrowString), m_pointer(text) {}  // NOLINT
    FormatArgument(PCUNICODE_STRING text) noexcept
        : m_kind(Kind::CountedString), m_pointer(text) {}                                            // NOLINT
    FormatArgument(PUNICODE_STRING text) noexcept : m_kind(Kind::CountedString), m_pointer(text) {}  // NOLINT

    [[nodiscard]] Kind kind() const noexcept { return m_kind; }
    [[nodiscard]] std::int64_t integer() const noexcept { return m_integer; }
    [[nodiscard]] std::size_t bytes() const noexcept { return m_bytes; }
    [[nodiscard]] const void* pointer() const noexcept { return m_pointer; }

private:
    Kind m_kind;
    std::int64_t m_integer = 0;
    std::size_t m_bytes = 0;
    const void* m_pointer = nullptr;
};

/// Formats into `destination` (`cchDest` characters with the NUL). The result is always
/// NUL-terminated; STATUS_BUFFER_OVERFLOW when it was cut to fit.
NTSTATUS FormatWide(PWSTR destination, SIZE_T cchDest, PCWSTR format,
                    std::span<const FormatArgument> arguments) noexcept;

template <typename... Arguments>
NTSTATUS RtlStringCchPrintfW(PWSTR destination, SIZE_T cchDest, PCWSTR format,
                             const Arguments&... arguments) noexcept {
    const std::array<FormatArgument, sizeof...(Arguments)> list{FormatArgument(arguments)...};
    return FormatWide(destination, cchDest, format, list);
}

/// The same with the destination size in bytes.
template <typename... Arguments>
NTSTATUS RtlStringCbPrintfW(PWSTR destination, SIZE_T cbDest, PCWSTR format,
                            const Arguments&... arguments) noexcept {
    return RtlStringCchPrintfW(destination, cbDest / sizeof(WCHAR), format, arguments...);
}

}  // namespace tenrec::kernel
