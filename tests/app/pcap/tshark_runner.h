#pragma once
// tshark run as an outside decoder for the oracle tests: a fixed environment (its own HOME,
// so no profile is read; C locale; no name resolution) and a bounded run time.

#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tenrec::pcap::testing {

/// One frame: field name to its first value (tshark's text), absent fields left out.
using TsharkFrame = std::map<std::string, std::string>;

/// Whether tshark can be run here.
[[nodiscard]] bool TsharkAvailable();

/// `tshark -T fields` with the first occurrence of each of `fields`, one frame per packet;
/// nullopt when tshark fails or runs out of time.
[[nodiscard]] std::optional<std::vector<TsharkFrame>> TsharkFields(const std::filesystem::path& capture,
                                                                   std::span<const std::string> fields);

/// The shown text ("showname") of the first occurrence of each of `fields`, from tshark's PDML.
[[nodiscard]] std::optional<std::vector<TsharkFrame>> TsharkShownNames(const std::filesystem::path& capture,
                                                                       std::span<const std::string> fields);

/// The value part of a shown name: "URB Function: URB_FUNCTION_X (0x0009)" gives "URB_FUNCTION_X".
[[nodiscard]] std::string ShownValue(const std::string& showname);

/// A tshark number ("0x1f", "31"), or nullopt for an empty or non-numeric text.
[[nodiscard]] std::optional<unsigned long long> TsharkNumber(const TsharkFrame& frame,
                                                             const std::string& field);

}  // namespace tenrec::pcap::testing
