#include "app/document/ansi_code_page.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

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

// Single bytes the writers' code page maps but iconv's CP932 table leaves out: 0x80 to U+0080,
// 0xA0 to U+F8F0 and 0xFD..0xFF to U+F8F1..U+F8F3 (private use).
std::optional<char16_t> ExtraByteToUnit(std::uint8_t b) noexcept {
    if (b == 0x80) return u'\u0080';
    if (b == 0xA0) return u'\uF8F0';
    if (b >= 0xFD) return static_cast<char16_t>(0xF8F1 + (b - 0xFD));
    return std::nullopt;
}

std::optional<char> ExtraUnitToByte(char16_t u) noexcept {
    if (u == 0x0080) return static_cast<char>(0x80);
    if (u == 0xF8F0) return static_cast<char>(0xA0);
    if (u >= 0xF8F1 && u <= 0xF8F3) return static_cast<char>(0xFD + (u - 0xF8F1));
    return std::nullopt;
}
bool IsHighSurrogate(char16_t u) noexcept { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) noexcept { return u >= 0xDC00 && u <= 0xDFFF; }

std::string AsciiOnly(std::u16string_view text) {
    std::string out;
    for (const char16_t u : text) out.push_back(u < 0x80 ? static_cast<char>(u) : '?');
    return out;
}

}  // namespace

namespace {

/// Converts a run without the extra single bytes; false on an invalid or cut sequence.
bool AppendConvertedAnsi(Converter& converter, std::string_view run, std::u16string& text) {
    std::string utf16Bytes;
    std::string input(run);
    char* in = input.data();
    std::size_t inLeft = input.size();
    while (inLeft > 0) {
        int error = 0;
        const std::size_t result = converter.Convert(in, inLeft, utf16Bytes, error);
        if (result != static_cast<std::size_t>(-1)) continue;
        // E2BIG only means the output buffer is full; anything else is a bad or cut sequence.
        if (error != E2BIG) return false;
    }
    const std::size_t start = text.size();
    text.resize(start + utf16Bytes.size() / 2);
    std::memcpy(text.data() + start, utf16Bytes.data(), utf16Bytes.size() / 2 * 2);
    return true;
}

/// Converts a run of text without the extra code units; unrepresentable characters become '?'.
void AppendConvertedUtf16(Converter& converter, std::u16string_view run, std::string& out) {
    std::string input(run.size() * 2, '\0');
    std::memcpy(input.data(), run.data(), input.size());
    char* in = input.data();
    std::size_t inLeft = input.size();
    while (inLeft > 0) {
        int error = 0;
        const std::size_t result = converter.Convert(in, inLeft, out, error);
        if (result != static_cast<std::size_t>(-1) || error == E2BIG) continue;
        // Unrepresentable character or unpaired surrogate: one '?' for the whole character.
        const std::size_t unit = (input.size() - inLeft) / 2;
        const bool pair =
            unit + 1 < run.size() && IsHighSurrogate(run[unit]) && IsLowSurrogate(run[unit + 1]);
        const std::size_t skip = std::min(inLeft, pair ? std::size_t{4} : std::size_t{2});
        out.push_back('?');
        in += skip;
        inLeft -= skip;
    }
}

}  // namespace

std::optional<std::u16string> AnsiToUtf16(std::span<const std::uint8_t> ansi) {
    std::u16string text;
    if (ansi.empty()) return text;
    Converter converter(kUtf16Encoding, kAnsiEncoding);
    if (!converter.Valid()) return std::nullopt;

    const std::string_view all(reinterpret_cast<const char*>(ansi.data()), ansi.size());
    std::size_t runStart = 0;
    std::size_t i = 0;
    while (i < ansi.size()) {
        if (IsLeadByte(ansi[i])) {
            i += 2;  // a cut pair at the end reaches iconv, which rejects it
            continue;
        }
        const std::optional<char16_t> extra = ExtraByteToUnit(ansi[i]);
        if (!extra) {
            ++i;
            continue;
        }
        if (!AppendConvertedAnsi(converter, all.substr(runStart, i - runStart), text)) return std::nullopt;
        text.push_back(*extra);
        runStart = ++i;
    }
    if (!AppendConvertedAnsi(converter, all.substr(std::min(runStart, all.size())), text))
        return std::nullopt;
    return text;
}

std::string Utf16ToAnsi(std::u16string_view text) {
    Converter converter(kAnsiEncoding, kUtf16Encoding);
    if (!converter.Valid()) return AsciiOnly(text);

    std::string out;
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::optional<char> extra = ExtraUnitToByte(text[i]);
        if (!extra) continue;
        AppendConvertedUtf16(converter, text.substr(runStart, i - runStart), out);
        out.push_back(*extra);
        runStart = i + 1;
    }
    AppendConvertedUtf16(converter, text.substr(runStart), out);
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
