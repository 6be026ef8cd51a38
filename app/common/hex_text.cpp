#include "app/common/hex_text.h"

namespace tenrec::common {

void AppendHexBytes(std::string& out, std::span<const std::uint8_t> data, char separator,
                    char eighthSeparator) {
    // Exports write this for every packet: the text is formed in place rather than a
    // character at a time.
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const std::size_t start = out.size();
    out.resize(start + 3 * data.size());
    char* at = out.data() + start;
    for (std::size_t i = 0; i < data.size(); ++i) {
        *at++ = i % 16 == 0 ? ' ' : i % 8 == 0 ? eighthSeparator : separator;
        *at++ = kDigits[data[i] >> 4];
        *at++ = kDigits[data[i] & 0x0F];
    }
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
    for (const std::uint8_t byte : data) text += (byte >= 32 && byte <= 126) ? static_cast<char>(byte) : '.';
    return text;
}

}  // namespace tenrec::common
