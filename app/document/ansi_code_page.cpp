#include "app/document/ansi_code_page.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace tenrec::document {
namespace {

constexpr const char* kAnsiEncoding = "CP932";
constexpr const char* kUtf16Encoding = "UTF-16LE";

/// Owns one iconv conversion descriptor.
class Converter {
public:
    Converter(const char* to, const char* from) noexcept : m_cd(iconv_open(to, from)) {}
    ~Converter() {
        if (Valid()) iconv_close(m_cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    [[nodiscard]] bool Valid() const noexcept { return m_cd != reinterpret_cast<iconv_t>(-1); }

    /// Converts as much of [in, in + inLeft) as it can into `out`; returns iconv's result and errno.
    std::size_t Convert(char*& in, std::size_t& inLeft, std::string& out, int& error) noexcept {
        std::array<char, 1024> buffer;
        char* outPtr = buffer.data();
        std::size_t outLeft = buffer.size();
        const std::size_t result = iconv(m_cd, &in, &inLeft, &outPtr, &outLeft);
        error = result == static_cast<std::size_t>(-1) ? errno : 0;
        out.append(buffer.data(), static_cast<std::size_t>(outPtr - buffer.data()));
        return result;
    }

private:
    iconv_t m_cd;
};

bool IsLeadByte(std::uint8_t b) noexcept { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool IsHighSurrogate(char16_t u) noexcept { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) noexcept { return u >= 0xDC00 && u <= 0xDFFF; }

std::string AsciiOnly(std::u16string_view text) {
    std::string out;
    for (const char16_t u : text) out.push_back(u < 0x80 ? static_cast<char>(u) : '?');
    return out;
}

}  // namespace

std::optional<std::u16string> AnsiToUtf16(std::span<const std::uint8_t> ansi) {
    std::u16string text;
    if (ansi.empty()) return text;
    Converter converter(kUtf16Encoding, kAnsiEncoding);
    if (!converter.Valid()) return std::nullopt;

    std::string utf16Bytes;
    std::string input(ansi.begin(), ansi.end());
    char* in = input.data();
    std::size_t inLeft = input.size();
    while (inLeft > 0) {
        int error = 0;
        const std::size_t result = converter.Convert(in, inLeft, utf16Bytes, error);
        if (result != static_cast<std::size_t>(-1)) continue;
        // E2BIG only means the output buffer is full; anything else is a bad or cut sequence.
        if (error != E2BIG) return std::nullopt;
    }
    text.resize(utf16Bytes.size() / 2);
    std::memcpy(text.data(), utf16Bytes.data(), text.size() * 2);
    return text;
}

std::string Utf16ToAnsi(std::u16string_view text) {
    Converter converter(kAnsiEncoding, kUtf16Encoding);
    if (!converter.Valid()) return AsciiOnly(text);

    std::string out;
    std::string input(text.size() * 2, '\0');
    std::memcpy(input.data(), text.data(), input.size());
    char* in = input.data();
    std::size_t inLeft = input.size();
    while (inLeft > 0) {
        int error = 0;
        const std::size_t result = converter.Convert(in, inLeft, out, error);
        if (result != static_cast<std::size_t>(-1) || error == E2BIG) continue;
        // Unrepresentable character or unpaired surrogate: one '?' for the whole character.
        const std::size_t consumed = input.size() - inLeft;
        const std::size_t unit = consumed / 2;
        const bool pair =
            unit + 1 < text.size() && IsHighSurrogate(text[unit]) && IsLowSurrogate(text[unit + 1]);
        const std::size_t skip = std::min(inLeft, pair ? std::size_t{4} : std::size_t{2});
        out.push_back('?');
        in += skip;
        inLeft -= skip;
    }
    return out;
}

std::size_t AnsiPrefixLength(std::string_view ansi, std::size_t maxBytes) noexcept {
    std::size_t i = 0;
    while (i < ansi.size()) {
        const std::size_t width = IsLeadByte(static_cast<std::uint8_t>(ansi[i])) ? 2 : 1;
        if (i + width > maxBytes || i + width > ansi.size()) break;
        i += width;
    }
    return i;
}

}  // namespace tenrec::document
