#pragma once
// Reading a device's identity out of its Plug and Play identifiers: the string lists the
// driver returns, the tokens of one identifier, and the VID/PID/class values in them.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tenrec::engine {

/// The identity texts found in identifiers, each taken from the first token that holds it.
/// An empty text was not found.
struct ParsedIdentity {
    std::string vendor;    // text after "VID_" (or "VID")
    std::string product;   // text after "PID_" (or "PID")
    std::string cls;       // text after "CLASS_"
    std::string subClass;  // text after "SUBCLASS_"
    std::string protocol;  // text after "PROT_"

    friend bool operator==(const ParsedIdentity&, const ParsedIdentity&) = default;
};

/// The strings of a UTF-16LE list as the driver returns it: each ends with a NUL and the
/// list ends with an empty string. A last string cut off without its NUL (the answer did
/// not fit) is dropped, since its values would be wrong; an odd final byte is ignored.
[[nodiscard]] std::vector<std::u16string> SplitIdList(std::span<const std::uint8_t> bytes);

/// Upper-cases `identifier` (ASCII letters only) and splits it at '\', ' ', '&' and ':';
/// empty tokens are dropped. Non-ASCII characters become '?': none of the keys holds one.
[[nodiscard]] std::vector<std::string> IdentifierTokens(std::u16string_view identifier);

/// Fills the values of `parsed` that are still empty from the tokens of `identifier`.
void ParseIdentifier(std::u16string_view identifier, ParsedIdentity& parsed);

/// Parses every string of `list` into `parsed` and returns the longest one (the first of
/// equal length), or an empty string for an empty list.
[[nodiscard]] std::u16string ParseIdList(const std::vector<std::u16string>& list, ParsedIdentity& parsed);

/// The leading hexadecimal digits of `text` as a number, or nullopt when there are none or
/// the number does not fit in `maxValue`.
[[nodiscard]] std::optional<std::uint32_t> HexValue(std::string_view text, std::uint32_t maxValue);

}  // namespace tenrec::engine
