/*
 * Formats bytes as hex text. WriteHexBytes does the work in a caller's buffer, and AppendHexBytes,
 * FormatHexBytes and HexBytesText wrap it for strings and for the list's separators. PrintableText
 * gives the matching character column of hex dumps.
 */
#include "app/common/hex_text.h"

#include <array>
#include <cstring>

namespace tenrec::common {

char* WriteHexBytes(char* at, std::span<const std::uint8_t> data, char separator,
                    char eighthSeparator) noexcept {
    // Exports write this for every packet: each byte's two digits are copied at once from a
    // table, and the few blanks and eighth separators go in after the plain ones.
    static constexpr std::array<char, 512> kPairs = [] {
        constexpr char kDigits[] = "0123456789ABCDEF";
        std::array<char, 512> pairs{};
        for (std::size_t i = 0; i < 256; ++i) {
            pairs[2 * i] = kDigits[i >> 4];
            pairs[2 * i + 1] = kDigits[i & 0x0F];
        }
        return pairs;
    }();
    char* const start = at;
    for (const std::uint8_t byte : data) {
        *at = separator;
        std::memcpy(at + 1, kPairs.data() + 2 * std::size_t{byte}, 2);
        at += 3;
    }
    // Overwrites the separator of each byte whose index is a multiple of 8. Nine bytes 01..09 with
    // ':' and '-' give " 01:02:03:04:05:06:07:08-09".
    for (std::size_t i = 0; i < data.size(); i += 8) start[3 * i] = i % 16 == 0 ? ' ' : eighthSeparator;
    return at;
}

void AppendHexBytes(std::string& out, std::span<const std::uint8_t> data, char separator,
                    char eighthSeparator) {
    const std::size_t start = out.size();
    // Grows out first so WriteHexBytes has its three characters per byte. An empty span appends
    // nothing.
    out.resize(start + 3 * data.size());
    static_cast<void>(WriteHexBytes(out.data() + start, data, separator, eighthSeparator));
}

std::string FormatHexBytes(std::span<const std::uint8_t> data, char separator, char eighthSeparator) {
    std::string text;
    AppendHexBytes(text, data, separator, eighthSeparator);
    return text;
}

std::string HexBytesText(std::span<const std::uint8_t> data) { return FormatHexBytes(data, ':', '-'); }

std::string PrintableText(std::span<const std::uint8_t> data) {
    std::string text;
    text.reserve(data.size());
    // Bytes outside 32..126, including every byte above 127, become '.'.
    for (const std::uint8_t byte : data) text += (byte >= 32 && byte <= 126) ? static_cast<char>(byte) : '.';
    return text;
}

}  // namespace tenrec::common
