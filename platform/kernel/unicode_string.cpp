/*
 * Implements the counted UTF-16 string routines and conversions between UTF-16 and UTF-8. Appends
 * and copies measure Length against MaximumLength, both in bytes. TerminateIfRoom adds a NUL only
 * when room remains, so results need not be NUL-terminated. ViewOf turns a UNICODE_STRING into a
 * view of its counted characters, which appending and comparing build on.
 */
#include "platform/kernel/unicode_string.h"

#include <cstring>
#include <limits>

#include "platform/kernel/ntstatus.h"
#include "platform/kernel/pool.h"

namespace tenrec::kernel {
namespace {

constexpr USHORT kCharBytes = sizeof(WCHAR);

// The NUL is not counted in Length and is written only when two bytes remain past the text; a
// string filled to MaximumLength stays unterminated.
void TerminateIfRoom(UNICODE_STRING& string) noexcept {
    if (string.Length + kCharBytes <= string.MaximumLength) {
        string.Buffer[string.Length / kCharBytes] = u'\0';
    }
}

NTSTATUS Append(PUNICODE_STRING destination, std::u16string_view source) noexcept {
    const std::size_t bytes = source.size() * kCharBytes;
    if (destination->Length + bytes > destination->MaximumLength) {
        return STATUS_BUFFER_TOO_SMALL;
    }
    // An empty source skips the copy, so its data pointer never reaches memmove.
    if (bytes != 0) {
        std::memmove(destination->Buffer + destination->Length / kCharBytes, source.data(), bytes);
    }
    destination->Length = static_cast<USHORT>(destination->Length + bytes);
    TerminateIfRoom(*destination);
    return STATUS_SUCCESS;
}

// Encodes one code point as 1 to 4 UTF-8 bytes by range; ToUtf8 passes at most U+10FFFF.
void AppendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

}  // namespace

void RtlInitUnicodeString(PUNICODE_STRING destination, PCWSTR source) noexcept {
    // The string points at the caller's text without copying it, so that text must outlive the
    // UNICODE_STRING.
    destination->Buffer = const_cast<PWSTR>(source);
    if (source == nullptr) {
        destination->Length = 0;
        destination->MaximumLength = 0;
        return;
    }
    // Lengths are 16-bit byte counts: longer strings are cut to what they can describe.
    constexpr std::size_t kMaxChars = (std::numeric_limits<USHORT>::max() - 1) / kCharBytes - 1;
    const std::size_t chars = std::u16string_view(source).size();
    const std::size_t counted = chars < kMaxChars ? chars : kMaxChars;
    destination->Length = static_cast<USHORT>(counted * kCharBytes);
    destination->MaximumLength = static_cast<USHORT>(destination->Length + kCharBytes);
}

NTSTATUS RtlIntegerToUnicodeString(ULONG value, ULONG base, PUNICODE_STRING string) noexcept {
    if (base == 0) {
        base = 10;
    }
    if (base != 2 && base != 8 && base != 10 && base != 16) {
        return STATUS_INVALID_PARAMETER;
    }
    // 32 slots cover the longest case, a 32-bit value in base 2. Digits are gathered lowest first
    // and written in reverse, uppercase for base 16: 255 gives FF.
    char16_t digits[32];
    std::size_t count = 0;
    do {
        const ULONG digit = value % base;
        digits[count++] = static_cast<char16_t>(digit < 10 ? u'0' + digit : u'A' + digit - 10);
        value /= base;
    } while (value != 0);
    // The NUL need not fit: digits filling exactly MaximumLength bytes succeed unterminated.
    if (count * kCharBytes > string->MaximumLength) {
        return STATUS_BUFFER_OVERFLOW;
    }
    for (std::size_t i = 0; i < count; ++i) {
        string->Buffer[i] = digits[count - 1 - i];
    }
    string->Length = static_cast<USHORT>(count * kCharBytes);
    TerminateIfRoom(*string);
    return STATUS_SUCCESS;
}

NTSTATUS RtlAppendUnicodeStringToString(PUNICODE_STRING destination, PCUNICODE_STRING source) noexcept {
    return Append(destination, ViewOf(*source));
}

NTSTATUS RtlAppendUnicodeToString(PUNICODE_STRING destination, PCWSTR source) noexcept {
    return source == nullptr ? STATUS_SUCCESS : Append(destination, std::u16string_view(source));
}

void RtlCopyUnicodeString(PUNICODE_STRING destination, PCUNICODE_STRING source) noexcept {
    if (source == nullptr) {
        destination->Length = 0;
        return;
    }
    // Copies what the destination holds, rounded down to whole characters. A 10-byte source into
    // MaximumLength 7 copies 6 bytes, leaving no room for the NUL.
    const USHORT bytes =
        source->Length < destination->MaximumLength ? source->Length : destination->MaximumLength;
    const USHORT evenBytes = static_cast<USHORT>(bytes & ~USHORT{1});
    if (evenBytes != 0) {
        std::memmove(destination->Buffer, source->Buffer, evenBytes);
    }
    destination->Length = evenBytes;
    TerminateIfRoom(*destination);
}

void RtlFreeUnicodeString(PUNICODE_STRING string) noexcept {
    if (string->Buffer != nullptr) {
        ExFreePool(string->Buffer);
    }
    // With the fields reset, a second call finds a null Buffer and frees nothing.
    string->Buffer = nullptr;
    string->Length = 0;
    string->MaximumLength = 0;
}

BOOLEAN RtlEqualUnicodeString(PCUNICODE_STRING first, PCUNICODE_STRING second,
                              BOOLEAN caseInsensitive) noexcept {
    const std::u16string_view a = ViewOf(*first);
    const std::u16string_view b = ViewOf(*second);
    if (caseInsensitive == FALSE) {
        return a == b ? TRUE : FALSE;
    }
    // The case-insensitive path folds only ASCII a to z; other letters must match exactly.
    return AsciiUpper(a) == AsciiUpper(b) ? TRUE : FALSE;
}

std::u16string_view ViewOf(const UNICODE_STRING& string) noexcept {
    // A null Buffer reads as empty whatever Length says, and an odd Length drops its last byte.
    if (string.Buffer == nullptr) {
        return {};
    }
    return {string.Buffer, static_cast<std::size_t>(string.Length / kCharBytes)};
}

std::string ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        // A high surrogate followed by a low one forms one code point: D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600, four UTF-8 bytes.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            const char32_t code = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                                  (static_cast<char32_t>(text[i + 1]) - 0xDC00);
            AppendUtf8(out, code);
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            AppendUtf8(out, 0xFFFD);
        } else {
            AppendUtf8(out, unit);
        }
    }
    return out;
}

std::u16string ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte gives the sequence length; a byte that cannot start a sequence gets 0 and
        // is replaced below.
        const std::size_t length = lead < 0x80           ? 1
                                   : (lead >> 5) == 0x6  ? 2
                                   : (lead >> 4) == 0xE  ? 3
                                   : (lead >> 3) == 0x1E ? 4
                                                         : 0;
        char32_t code = length == 1   ? lead
                        : length == 2 ? (lead & 0x1Fu)
                        : length == 3 ? (lead & 0x0Fu)
                                      : (lead & 0x07u);
        bool valid = length != 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3Fu);
        }
        // An invalid, cut-off or out-of-range sequence yields U+FFFD and advances only one byte,
        // so decoding resumes at the next byte.
        if (!valid || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            out += u'\uFFFD';
            ++i;
            continue;
        }
        // Code points above U+FFFF become a surrogate pair: 0x1F600 minus 0x10000 is 0xF600, whose
        // top ten bits 0x3D give D83D and low ten bits 0x200 give DE00.
        if (code >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(code);
        }
        i += length;
    }
    return out;
}

std::u16string AsciiUpper(std::u16string_view text) {
    std::u16string upper(text);
    for (char16_t& c : upper) {
        if (c >= u'a' && c <= u'z') {
            c = static_cast<char16_t>(c - (u'a' - u'A'));
        }
    }
    return upper;
}

}  // namespace tenrec::kernel
