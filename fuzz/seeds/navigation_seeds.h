#pragma once

#include <filesystem>

namespace tenrec::fuzz::seeds {

/// Writes `root`/navigation: every command of the navigation target from the first and a
/// middle row in both directions, over the records of the demo and a mixed-traffic capture.
void WriteNavigationSeeds(const std::filesystem::path& root);

}  // namespace tenrec::fuzz::seeds
