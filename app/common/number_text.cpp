/*
 * Parses numbers typed into dialogs. ReadAutoBaseNumber skips blanks and one sign, picks the base
 * from the prefix, and reads digits of that base with the helpers here until the first other
 * character.
 */
#include "app/common/number_text.h"

#include <optional>

namespace tenrec::common {
namespace {

bool IsSpace(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::optional<unsigned> DigitValue(char c) noexcept {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    // Letters count as digits 10..35 in either case, so a letter at or above the base stops the
    // reading instead of being skipped.
    if (c >= 'a' && c <= 'z') return static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned>(c - 'A' + 10);
    return std::nullopt;
}

bool IsDigitOfBase(char c, unsigned base) noexcept {
    const auto digit = DigitValue(c);
    return digit && *digit < base;
}

}  // namespace

std::uint32_t ReadAutoBaseNumber(std::string_view text) noexcept {
    std::size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) ++i;

    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }

    unsigned base = 10;
    // A leading 0 selects octal, so "010" reads as 8, and "09" stops at the 9 and gives 0.
    if (i < text.size() && text[i] == '0') {
        base = 8;
        // "0x" counts as a prefix only when a hex digit follows; "0x" alone reads as 0.
        if (i + 2 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
            IsDigitOfBase(text[i + 2], 16)) {
            base = 16;
            i += 2;
        }
    }

    std::uint64_t value = 0;
    bool overflow = false;
    for (; i < text.size(); ++i) {
        const auto digit = DigitValue(text[i]);
        if (!digit || *digit >= base) break;
        value = value * base + *digit;
        if (value > 0xFFFFFFFFu) {
            // The value is clamped so that later digits cannot wrap the 64-bit accumulator. The
            // flag alone decides the result.
            overflow = true;
            value = 0xFFFFFFFFu;  // keep consuming digits without growing
        }
    }
    if (overflow) return kBadNumber;
    const auto magnitude = static_cast<std::uint32_t>(value);
    return negative ? static_cast<std::uint32_t>(0u - magnitude) : magnitude;
}

}  // namespace tenrec::common
