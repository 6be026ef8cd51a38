/*
 * Converts header texts between UTF-16 and UTF-8 and reads and writes them in fixed-size UTF-16LE
 * slots. Malformed input in either direction becomes U+FFFD instead of failing, so both
 * conversions always return a string. Reading a slot stops at the first NUL. Writing clips the
 * text to the slot and the caller's cap, writes no NUL and leaves the rest of the slot untouched,
 * so old bytes stay after a shorter text unless the caller clears the slot.
 */
#include "app/document/utf16_text.h"

#include <algorithm>

#include "protocol/little_endian.h"

namespace tenrec::document {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Picks 1 to 4 bytes by the value's range; e.g. U+00E9 takes the two-byte branch:
// 0xC0|(0xE9>>6)=0xC3, then 0x80|0x29=0xA9.
void AppendUtf8(std::string& out, char32_t c) {
    auto put = [&out](std::uint32_t b) { out.push_back(static_cast<char>(static_cast<std::uint8_t>(b))); };
    const auto v = static_cast<std::uint32_t>(c);
    if (v < 0x80) {
        put(v);
    } else if (v < 0x800) {
        put(0xC0 | (v >> 6));
        put(0x80 | (v & 0x3F));
    } else if (v < 0x10000) {
        put(0xE0 | (v >> 12));
        put(0x80 | ((v >> 6) & 0x3F));
        put(0x80 | (v & 0x3F));
    } else {
        put(0xF0 | (v >> 18));
        put(0x80 | ((v >> 12) & 0x3F));
        put(0x80 | ((v >> 6) & 0x3F));
        put(0x80 | (v & 0x3F));
    }
}

// Values above U+FFFF split into a pair: U+1F600 gives v=0xF600, high 0xD800+0x3D=0xD83D, low
// 0xDC00+0x200=0xDE00.
void AppendUtf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
        return;
    }
    const char32_t v = c - 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
}

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    // Each unit yields at least one byte, so the input size is a lower bound.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        // A high surrogate pairs only with the unit right after it; the extra ++i consumes both.
        if (IsHighSurrogate(u) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            const char32_t c = 0x10000 + ((char32_t{u} - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00);
            AppendUtf8(out, c);
            ++i;
            continue;
        }
        AppendUtf8(out, IsHighSurrogate(u) || IsLowSurrogate(u) ? kReplacement : char32_t{u});
    }
    return out;
}

// Length of the sequence a UTF-8 lead byte starts, its payload bits and the smallest code
// point that sequence may encode (anything smaller is an overlong form); 0 for a stray byte.
namespace {
struct Utf8Lead {
    std::size_t continuationBytes;
    char32_t bits;
    char32_t minimum;
};

Utf8Lead ClassifyLead(std::uint8_t b) {
    // Continuation bytes 0x80 to 0xBF and bytes 0xF8 and up fall through to the stray case.
    if ((b & 0xE0) == 0xC0) return {1, b & 0x1Fu, 0x80};
    if ((b & 0xF0) == 0xE0) return {2, b & 0x0Fu, 0x800};
    if ((b & 0xF8) == 0xF0) return {3, b & 0x07u, 0x10000};
    return {0, 0, 0};
}
}  // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b0 = static_cast<std::uint8_t>(text[i]);
        if (b0 < 0x80) {
            out.push_back(b0);
            ++i;
            continue;
        }
        const Utf8Lead lead = ClassifyLead(b0);
        char32_t c = lead.bits;
        std::size_t used = 1;
        // Stops at the text's end or at a byte that is not 10xxxxxx; that byte is not consumed and
        // is read again as a new lead.
        while (used <= lead.continuationBytes && i + used < text.size()) {
            const auto b = static_cast<std::uint8_t>(text[i + used]);
            if ((b & 0xC0) != 0x80) break;
            c = (c << 6) | (b & 0x3Fu);
            ++used;
        }
        i += used;
        const bool complete = lead.continuationBytes != 0 && used == lead.continuationBytes + 1;
        // Rejects truncated sequences, overlong forms (C0 80 decodes to 0, below 0x80), values
        // above U+10FFFF and encoded surrogates; each yields a single U+FFFD.
        if (!complete || c < lead.minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out.push_back(static_cast<char16_t>(kReplacement));
            continue;
        }
        AppendUtf16(out, c);
    }
    return out;
}

std::u16string ReadUtf16Slot(std::span<const std::uint8_t> slot) {
    std::u16string text;
    // Requiring i+1 < size keeps each two-byte load inside the slot.
    for (std::size_t i = 0; i + 1 < slot.size(); i += 2) {
        const auto unit = protocol::LoadLe<std::uint16_t>(slot.data() + i);
        if (unit == 0) break;
        text.push_back(static_cast<char16_t>(unit));
    }
    return text;
}

std::size_t WriteUtf16Slot(std::span<std::uint8_t> slot, std::u16string_view text, std::size_t maxUnits) {
    // A text that fills the slot has no NUL after it; ReadUtf16Slot then reads to the slot's end.
    const std::size_t units = std::min({text.size(), maxUnits, slot.size() / 2});
    for (std::size_t i = 0; i < units; ++i) {
        protocol::StoreLe<std::uint16_t>(slot.data() + 2 * i, static_cast<std::uint16_t>(text[i]));
    }
    return units;
}

}  // namespace tenrec::document
