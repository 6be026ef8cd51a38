#pragma once
// The clock reading a capture stores: the local time now in the stored time layout.

#include "protocol/system_time.h"

namespace tenrec::common {

/// The local time now, as stop blocks and capture file headers hold it.
[[nodiscard]] protocol::SystemTime LocalTimeNow() noexcept;

}  // namespace tenrec::common
