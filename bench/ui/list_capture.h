#pragma once
// Large capture data files for the packet list benchmarks, written straight to disk in
// pieces so that ten million packets never sit in memory: a Bulk-Only mass-storage device
// reading blocks (CBW, data, CSW), with a standard control request and an interrupt read in
// between, both halves of each URB recorded; now and then a trigger, a mark or an error
// status so that every colour of the list is drawn.

#include <cstdint>
#include <filesystem>

namespace tenrec::bench {

/// Writes a capture of `packets` records (rounded down to whole groups of ten) to `path`;
/// false when the file cannot be written or the stream would not fit the format.
[[nodiscard]] bool WriteListCapture(const std::filesystem::path& path, std::uint32_t packets);

}  // namespace tenrec::bench
