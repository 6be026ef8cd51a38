#include "app/common/hex_text.h"

namespace tenrec::common {

void AppendHexBytes(std::string& out, std::span<const std::uint8_t> data, char separator,
                    char eighthSeparator) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    out.reserve(out.size() + data.size() * 3);
    for (std::size_t i = 0; i < data.size(); ++i) {
        char lead = separator;
        if (i % 16 == 0) {
            lead = ' ';
        } else if (i % 8 == 0) {
            lead = eighthSeparator;
        }
        out += lead;
        out += kDigits[data[i] >> 4];
        out += kDigits[data[i] & 0x0F];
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
