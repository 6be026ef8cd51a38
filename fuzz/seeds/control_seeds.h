#pragma once
// Seeds of the control-device targets: request streams for the server's framing, and scripts
// of control requests for the driver (a capture read out, an oversized buffer, every device
// query, the application monitor with a trigger, handles opened and closed).

#include <filesystem>

namespace tenrec::fuzz::seeds {

/// Writes `root`/devio_server and `root`/driver_control.
void WriteControlSeeds(const std::filesystem::path& root);

}  // namespace tenrec::fuzz::seeds
