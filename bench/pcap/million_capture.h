#pragma once
// A large capture data file of mixed traffic for the pcap benchmarks and scripts/bench: a
// Bulk-Only mass-storage device doing READ(10) transfers (CBW, 512 data bytes, CSW), with a
// standard control request and an interrupt transfer in between, both URB halves recorded.

#include <cstdint>
#include <filesystem>
#include <vector>

namespace tenrec::bench {

/// The record stream of `packets` records (rounded down to whole groups of ten).
[[nodiscard]] std::vector<std::uint8_t> MixedTrafficStream(std::uint32_t packets);

/// The stream as a whole capture data file of a Bulk-Only device (64-bit URBs, a start time).
[[nodiscard]] std::vector<std::uint8_t> MixedTrafficCaptureBytes(std::uint32_t packets);

/// Writes MixedTrafficCaptureBytes to `path`; false when the file cannot be written.
[[nodiscard]] bool WriteMixedTrafficCapture(const std::filesystem::path& path, std::uint32_t packets);

}  // namespace tenrec::bench
