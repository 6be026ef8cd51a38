/*
 * Splits a device argument of the form KIND[:key=value,...] into a kind and a key-to-text map, and
 * reads entries back as text or as unsigned numbers. ParsePlugOptions fills the map. Number and
 * Text only look keys up, and Number returns the fallback both when the key is absent and when its
 * value is not a whole number.
 */
#include "usbsim/plug_options.h"

#include <cerrno>
#include <cstdlib>

namespace tenrec::usbsim {

std::optional<std::uint64_t> ParseNumber(std::string_view text) {
    // strtoull accepts a sign and negates in the unsigned type, so "-1" would read as
    // 18446744073709551615; signs are refused before the call.
    if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
    // A string_view need not end in NUL, so strtoull gets a terminated copy.
    const std::string copy(text);
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(copy.c_str(), &end, 0);
    // Overflow sets errno, and trailing text leaves end short of the NUL: "12k" stops at 'k' and
    // is refused.
    if (errno != 0 || end == nullptr || *end != '\0') return std::nullopt;
    return static_cast<std::uint64_t>(value);
}

std::uint64_t PlugOptions::Number(std::string_view key, std::uint64_t fallback) const {
    const auto found = values.find(std::string(key));
    if (found == values.end()) return fallback;
    return ParseNumber(found->second).value_or(fallback);
}

std::string PlugOptions::Text(std::string_view key, std::string_view fallback) const {
    const auto found = values.find(std::string(key));
    return found == values.end() ? std::string(fallback) : found->second;
}

std::optional<PlugOptions> ParsePlugOptions(std::string_view text, std::string& error) {
    PlugOptions options;
    const std::size_t colon = text.find(':');
    options.kind = std::string(text.substr(0, colon));
    if (options.kind.empty()) {
        error = "no device kind in \"" + std::string(text) + "\"";
        return std::nullopt;
    }
    if (colon == std::string_view::npos) return options;
    std::string_view rest = text.substr(colon + 1);
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        const std::size_t equals = item.find('=');
        // An empty item also fails here, so "k:a=1,,b=2" is refused, while a trailing comma ends
        // the loop with the options kept.
        if (equals == std::string_view::npos || equals == 0) {
            error = "expected key=value, got \"" + std::string(item) + "\"";
            return std::nullopt;
        }
        // A repeated key keeps its last value, and "a=" stores empty text.
        options.values[std::string(item.substr(0, equals))] = std::string(item.substr(equals + 1));
        if (comma == std::string_view::npos) break;
        rest = rest.substr(comma + 1);
    }
    return options;
}

}  // namespace tenrec::usbsim
