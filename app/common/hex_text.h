#pragma once
// Texts of raw bytes: the hexadecimal form every list, pane and export shares, and
// the printable-character form of hex dumps.

#include <cstdint>
#include <span>
#include <string>

namespace tenrec::common {

/// Each byte i as one separator character then two upper-case hex digits ("%c%02X").
/// The character is a blank when i is a multiple of 16, `eighthSeparator` when i is
/// another multiple of 8, and `separator` otherwise; so the text starts with a blank.
[[nodiscard]] std::string FormatHexBytes(std::span<const std::uint8_t> data, char separator,
                                         char eighthSeparator);

/// FormatHexBytes written at `at`, which has room for 3 * data.size() characters; returns the
/// end of the text (for callers that build a line in a character buffer).
[[nodiscard]] char* WriteHexBytes(char* at, std::span<const std::uint8_t> data, char separator,
                                  char eighthSeparator) noexcept;

/// FormatHexBytes appended to `out` (for callers that build a line piece by piece).
void AppendHexBytes(std::string& out, std::span<const std::uint8_t> data, char separator,
                    char eighthSeparator);

/// The list's and packet CSV's form: ":" between bytes, "-" before every eighth.
[[nodiscard]] std::string HexBytesText(std::span<const std::uint8_t> data);

/// Each byte 32..126 as its character, every other byte as ".".
[[nodiscard]] std::string PrintableText(std::span<const std::uint8_t> data);

}  // namespace tenrec::common
