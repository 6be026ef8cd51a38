#pragma once
// tshark as an outside reading of a capture, for the tests that compare our decoding with it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tenrec::pcap_import::test {

/// Whether tshark can be run here.
[[nodiscard]] bool TsharkAvailable();

/// One row per packet that passes `filter`, one text per field (empty when the packet lacks it;
/// a field that occurs more than once gives its first occurrence). tshark runs with a private
/// HOME (no profile is read) and is stopped after two minutes.
[[nodiscard]] std::vector<std::vector<std::string>> TsharkFields(const std::filesystem::path& capture,
                                                                 const std::string& filter,
                                                                 const std::vector<std::string>& fields);

/// A number tshark printed ("0x0b", "18", "'S'"), or nullopt for an empty field.
[[nodiscard]] std::optional<std::uint64_t> TsharkNumber(const std::string& text);

}  // namespace tenrec::pcap_import::test
