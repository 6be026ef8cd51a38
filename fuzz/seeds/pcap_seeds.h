#pragma once
// Seeds of the pcap import targets: small pcap and pcapng files of the three USB link types
// (generated, the small real captures whole, the first packets of the larger ones), and the
// same packets laid out for the target that decodes packets from memory.

#include <filesystem>

namespace tenrec::fuzz::seeds {

/// Writes `root`/pcap_import and `root`/usb_packets. `captures` is the folder of real
/// captures; an empty path or a folder that is not there adds none.
void WritePcapSeeds(const std::filesystem::path& root, const std::filesystem::path& captures);

}  // namespace tenrec::fuzz::seeds
