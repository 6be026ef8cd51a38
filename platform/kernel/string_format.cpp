/*
 * Formats a UTF-16 pattern into a bounded wide buffer, checking each conversion against the kind
 * of argument given. FormatWide copies literal characters and turns %% into %. For every other
 * '%', ParseSpec reads flags, width and length modifiers, then Convert produces the argument's
 * text, which is padded to the width. The whole text is built first and then copied, cut to fit,
 * with a NUL always written.
 */
#include "platform/kernel/string_format.h"

#include <string>
#include <string_view>

#include "platform/kernel/unicode_string.h"

namespace tenrec::kernel {
namespace {

// Parsed form of one conversion; its flags decide the padding, the integer width and which string
// kind Convert accepts.
struct Spec {
    bool left = false;
    bool zero = false;
    std::size_t width = 0;
    bool wide64 = false;    // ll or I64
    bool narrow = false;    // h: %hs is a char string
    bool wideFlag = false;  // w: %ws, %wZ
    char16_t conversion = 0;
};

// Parses the conversion after '%' starting at `i`; returns false for an unknown one.
bool ParseSpec(std::u16string_view format, std::size_t& i, Spec& spec) {
    for (; i < format.size() && (format[i] == u'-' || format[i] == u'0'); ++i) {
        (format[i] == u'-' ? spec.left : spec.zero) = true;
    }
    for (; i < format.size() && format[i] >= u'0' && format[i] <= u'9'; ++i) {
        spec.width = spec.width * 10 + (static_cast<std::size_t>(format[i]) - u'0');
        // Widths above 4096 are refused like an unknown conversion, which bounds how far padding
        // can grow the output.
        if (spec.width > 4096) {
            return false;
        }
    }
    for (; i < format.size(); ++i) {
        const std::u16string_view rest = format.substr(i);
        if (rest.starts_with(u"I64") || rest.starts_with(u"ll")) {
            spec.wide64 = true;
            // The loop's own increment adds one more, so "I64" advances three characters and "ll"
            // two. A lone 'l' changes nothing, because integers are 32-bit unless widened.
            i += rest.starts_with(u"I64") ? std::size_t{2} : std::size_t{1};
        } else if (format[i] == u'l') {
        } else if (format[i] == u'h') {
            spec.narrow = true;
        } else if (format[i] == u'w') {
            spec.wideFlag = true;
        } else {
            break;
        }
    }
    if (i >= format.size()) {
        return false;
    }
    spec.conversion = format[i++];
    return true;
}

// Digits come out lowest first and each is inserted at the front. The do-while yields a single 0
// for zero.
std::u16string Digits(std::uint64_t value, unsigned base, bool upper) {
    std::u16string digits;
    do {
        const auto digit = static_cast<unsigned>(value % base);
        digits.insert(digits.begin(),
                      static_cast<char16_t>(digit < 10 ? u'0' + digit : (upper ? u'A' : u'a') + digit - 10));
        value /= base;
    } while (value != 0);
    return digits;
}

// The text of one conversion, or false when the argument does not suit it.
bool Convert(const Spec& spec, const FormatArgument& argument, std::u16string& text, bool& numeric) {
    using Kind = FormatArgument::Kind;
    numeric = false;
    switch (spec.conversion) {
        case u'd':
        case u'i':
        case u'u':
        case u'x':
        case u'X':
        case u'c': {
            if (argument.kind() != Kind::Integer) {
                return false;
            }
            // An integer counts as 64-bit when ll or I64 is given or its source type had 8 bytes.
            // Otherwise only its low 32 bits count, so an int of -1 prints 4294967295 with %u and
            // ffffffff with %x.
            const unsigned bits = spec.wide64 || argument.bytes() >= 8 ? 64 : 32;
            std::uint64_t value = static_cast<std::uint64_t>(argument.integer());
            if (bits == 32) {
                value &= 0xFFFFFFFFu;
            }
            if (spec.conversion == u'c') {
                text.assign(1, static_cast<char16_t>(value & 0xFFFF));
                return true;
            }
            numeric = true;
            if (spec.conversion == u'd' || spec.conversion == u'i') {
                // In the 32-bit case %d and %i sign-extend the low half, so those masked bits
                // 0xFFFFFFFF print as -1 again.
                const std::int64_t signedValue =
                    bits == 32 ? static_cast<std::int32_t>(static_cast<std::uint32_t>(value))
                               : static_cast<std::int64_t>(value);
                text = signedValue < 0 ? u"-" + Digits(0 - static_cast<std::uint64_t>(signedValue), 10, false)
                                       : Digits(static_cast<std::uint64_t>(signedValue), 10, false);
                return true;
            }
            text = spec.conversion == u'u' ? Digits(value, 10, false)
                                           : Digits(value, 16, spec.conversion == u'X');
            return true;
        }
        case u's':
        case u'S': {
            // %S and %hs take a char string converted from UTF-8, and %s and %ws take a WCHAR
            // string. A null pointer of either kind prints (null).
            const bool narrow = spec.conversion == u'S' || spec.narrow;
            if (argument.kind() != (narrow ? Kind::NarrowString : Kind::WideString)) {
                return false;
            }
            if (argument.pointer() == nullptr) {
                text = u"(null)";
            } else if (narrow) {
                text = ToUtf16(static_cast<const char*>(argument.pointer()));
            } else {
                text = static_cast<PCWSTR>(argument.pointer());
            }
            return true;
        }
        case u'Z': {
            // %Z needs the w modifier and a UNICODE_STRING pointer; its text ends at Length, not
            // at a NUL.
            if (!spec.wideFlag || argument.kind() != Kind::CountedString) {
                return false;
            }
            const auto* string = static_cast<PCUNICODE_STRING>(argument.pointer());
            text = string == nullptr ? u"(null)" : std::u16string(ViewOf(*string));
            return true;
        }
        default:
            return false;
    }
}

}  // namespace

NTSTATUS FormatWide(PWSTR destination, SIZE_T cchDest, PCWSTR format,
                    std::span<const FormatArgument> arguments) noexcept {
    // This check runs before anything is written. Past it the first character is NUL, so any later
    // failure leaves an empty string.
    if (destination == nullptr || cchDest == 0 || cchDest > NTSTRSAFE_MAX_CCH) {
        return STATUS_INVALID_PARAMETER;
    }
    destination[0] = u'\0';
    try {
        const std::u16string_view pattern(format);
        std::u16string out;
        std::size_t next = 0;
        for (std::size_t i = 0; i < pattern.size();) {
            if (pattern[i] != u'%') {
                out += pattern[i++];
                continue;
            }
            ++i;
            if (i < pattern.size() && pattern[i] == u'%') {
                out += u'%';
                ++i;
                continue;
            }
            Spec spec;
            std::u16string text;
            bool numeric = false;
            if (!ParseSpec(pattern, i, spec) || next >= arguments.size() ||
                !Convert(spec, arguments[next++], text, numeric)) {
                return STATUS_INVALID_PARAMETER;
            }
            if (text.size() < spec.width) {
                const std::size_t pad = spec.width - text.size();
                if (spec.left) {
                    text.append(pad, u' ');
                } else if (spec.zero && numeric) {
                    // Zeros go after a leading minus and only for numbers: %05d with -42 gives
                    // -0042, while %05s pads with spaces.
                    text.insert(text.front() == u'-' ? 1 : 0, pad, u'0');
                } else {
                    text.insert(0, pad, u' ');
                }
            }
            out += text;
        }
        // One character is kept for the NUL: with cchDest 4 and text hello, the buffer gets hel
        // and the call returns STATUS_BUFFER_OVERFLOW.
        const std::size_t copied = out.size() < cchDest ? out.size() : cchDest - 1;
        out.copy(destination, copied);
        destination[copied] = u'\0';
        return copied == out.size() ? STATUS_SUCCESS : STATUS_BUFFER_OVERFLOW;
    } catch (const std::exception&) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
}

}  // namespace tenrec::kernel
