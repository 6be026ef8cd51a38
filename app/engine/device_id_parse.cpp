/*
 * Turns a driver's NUL-separated UTF-16LE string list into identifiers, splits each identifier
 * into upper-case ASCII tokens, and pulls keyed values, such as the text after "VID_", out of
 * those tokens into a ParsedIdentity. Values accumulate across identifiers, with the first hit for
 * each key kept, and HexValue turns a found text into a bounded number.
 */
#include "app/engine/device_id_parse.h"

namespace tenrec::engine {
namespace {

bool IsSeparator(char16_t c) noexcept { return c == u'\\' || c == u' ' || c == u'&' || c == u':'; }

char UpperAscii(char16_t c) noexcept {
    if (c >= u'a' && c <= u'z') return static_cast<char>(c - u'a' + 'A');
    if (c < 0x80) return static_cast<char>(c);
    return '?';
}

// The text after `key` in `token`, or nullopt when the token does not hold the key.
std::optional<std::string_view> After(std::string_view token, std::string_view key) {
    const std::size_t at = token.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    return token.substr(at + key.size());
}

void FillFrom(std::string& value, std::optional<std::string_view> text) {
    // Only an empty value is filled, so the first token that holds a key decides it.
    if (value.empty() && text) value = *text;
}

// "CLASS_" is also inside "SUBCLASS_": a subclass token must not fill the class.
std::optional<std::string_view> ClassText(std::string_view token) {
    std::size_t at = token.find("CLASS_");
    while (at != std::string_view::npos) {
        // Example: in "SUBCLASS_02" the only match is at 3 and is preceded by "SUB", so the search
        // moves on and finds nothing; in "CLASS_03" the match at 0 yields "03".
        if (at < 3 || token.substr(at - 3, 3) != "SUB") return token.substr(at + 6);
        at = token.find("CLASS_", at + 1);
    }
    return std::nullopt;
}

std::optional<std::string_view> KeyText(std::string_view token, std::string_view withUnderscore,
                                        std::string_view bare) {
    // The underscore form is tried first, so "VID_046D" gives "046D" rather than "_046D".
    if (auto text = After(token, withUnderscore)) return text;
    return After(token, bare);
}

int HexDigit(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::vector<std::u16string> SplitIdList(std::span<const std::uint8_t> bytes) {
    std::vector<std::u16string> list;
    std::u16string current;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        // Bytes are paired low byte first; with an odd count the loop stops before the last byte.
        const auto unit = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
        if (unit != 0) {
            current.push_back(unit);
            continue;
        }
        if (current.empty()) return list;  // the empty string that ends the list
        list.push_back(std::move(current));
        current.clear();
    }
    // A string still in current here had no NUL and is dropped.
    return list;
}

std::vector<std::string> IdentifierTokens(std::u16string_view identifier) {
    std::vector<std::string> tokens;
    std::string token;
    for (const char16_t c : identifier) {
        if (!IsSeparator(c)) {
            token.push_back(UpperAscii(c));
            continue;
        }
        if (!token.empty()) tokens.push_back(std::move(token));
        token.clear();
    }
    if (!token.empty()) tokens.push_back(std::move(token));
    return tokens;
}

void ParseIdentifier(std::u16string_view identifier, ParsedIdentity& parsed) {
    for (const std::string& token : IdentifierTokens(identifier)) {
        FillFrom(parsed.vendor, KeyText(token, "VID_", "VID"));
        FillFrom(parsed.product, KeyText(token, "PID_", "PID"));
        FillFrom(parsed.cls, ClassText(token));
        FillFrom(parsed.subClass, After(token, "SUBCLASS_"));
        FillFrom(parsed.protocol, After(token, "PROT_"));
    }
}

std::u16string ParseIdList(const std::vector<std::u16string>& list, ParsedIdentity& parsed) {
    std::u16string longest;
    for (const std::u16string& identifier : list) {
        ParseIdentifier(identifier, parsed);
        // Strictly longer only, so the first of several equal-length identifiers is kept.
        if (identifier.size() > longest.size()) longest = identifier;
    }
    return longest;
}

std::optional<std::uint32_t> HexValue(std::string_view text, std::uint32_t maxValue) {
    std::uint64_t value = 0;
    std::size_t digits = 0;
    for (const char c : text) {
        const int digit = HexDigit(c);
        if (digit < 0) break;
        value = value * 16 + static_cast<std::uint64_t>(digit);
        // Checked after every digit, so value never exceeds maxValue before the next multiply and
        // cannot overflow 64 bits; "1FFFF" with a maximum of 0xFFFF fails at its fifth digit.
        if (value > maxValue) return std::nullopt;
        ++digits;
    }
    if (digits == 0) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

}  // namespace tenrec::engine
