#pragma once
// The ANSI code page of the capture files these tools exchange: code page 932 (Shift-JIS
// with the vendor extensions), as Japanese systems write the header comment.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tenrec::document {

/// UTF-16 text of code page 932 bytes, or nullopt when they hold an invalid or incomplete sequence.
[[nodiscard]] std::optional<std::u16string> AnsiToUtf16(std::span<const std::uint8_t> ansi);

/// Code page 932 bytes of `text`, without a terminator. A character the code page cannot
/// represent becomes '?', the usual default character of the conversion.
[[nodiscard]] std::string Utf16ToAnsi(std::u16string_view text);

/// Length of the longest prefix of the code page 932 text `ansi` that is at most `maxBytes`
/// long and does not end inside a double-byte character.
[[nodiscard]] std::size_t AnsiPrefixLength(std::string_view ansi, std::size_t maxBytes) noexcept;

}  // namespace tenrec::document
