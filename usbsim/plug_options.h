#pragma once
// A device to plug, as given on the command line: "KIND[:key=value,...]".

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tenrec::usbsim {

struct PlugOptions {
    std::string kind;
    std::map<std::string, std::string> values;

    /// The value of `key` read as an unsigned number (automatic base), or `fallback`.
    [[nodiscard]] std::uint64_t Number(std::string_view key, std::uint64_t fallback) const;
    [[nodiscard]] std::string Text(std::string_view key, std::string_view fallback) const;
    [[nodiscard]] bool Has(std::string_view key) const {
        return values.find(std::string(key)) != values.end();
    }
};

/// Parses "KIND[:key=value,...]"; nullopt with `error` set when malformed.
[[nodiscard]] std::optional<PlugOptions> ParsePlugOptions(std::string_view text, std::string& error);

/// Reads an unsigned number with automatic base ("0x" hex, leading 0 octal); nullopt when it
/// is not one.
[[nodiscard]] std::optional<std::uint64_t> ParseNumber(std::string_view text);

}  // namespace tenrec::usbsim
