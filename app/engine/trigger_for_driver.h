#pragma once
// What every trigger block gets before it goes to the driver, whichever way it came: from the
// start dialog, from a capture file's settings or from the registry. Blocks from files are
// outside input, so bits the driver does not define never reach it.

#include "protocol/trigger_block.h"

namespace tenrec::engine {

/// `block` fit for the driver: TrgDetected 0, every undefined bit clear, on-bytes 0 or 1,
/// pattern length 1..16, position at most 100, an undefined group code read as "A or B or C",
/// and the exclude bit of the status mode only with "every error status".
[[nodiscard]] protocol::TriggerBlock TriggerBlockForDriver(const protocol::TriggerBlock& block) noexcept;

}  // namespace tenrec::engine
