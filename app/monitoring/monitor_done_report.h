#pragma once
// What the window reports when a run has ended, before it saves the capture.

#include <cstdint>
#include <optional>

#include "app/document/document_sink.h"

namespace tenrec::monitoring {

/// Message 902, 912, 913, 64200 or 64202 for the run's mStatus, or nothing for a run that
/// ended without an error. The two overrun messages are shown on top of every window.
[[nodiscard]] std::optional<document::UserMessage> MonitorDoneReport(std::uint32_t status);

}  // namespace tenrec::monitoring
