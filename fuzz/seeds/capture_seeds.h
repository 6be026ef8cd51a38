#pragma once
// Seeds of the capture data file targets (the document, the header and record scan) and of
// the decoders: generated captures (the demo capture, mixed mass-storage traffic, variants
// with the filter on, the 32-bit layout and a damaged stream) and the pcap seeds imported,
// each cut to a small stream; the records of all of them for the decoders.

#include <filesystem>

namespace tenrec::fuzz::seeds {

/// Writes `root`/document, `root`/capture_file and `root`/decode. `pcapSeeds` is the folder
/// of the pcap import seeds, imported as captures too.
void WriteCaptureSeeds(const std::filesystem::path& root, const std::filesystem::path& pcapSeeds);

}  // namespace tenrec::fuzz::seeds
