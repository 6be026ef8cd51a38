#pragma once
// What a completed URB teaches the filter: the pipes of a selected configuration or
// interface (into the driver-wide pipe table), the interface identity, and the vendor
// and product ids of a device descriptor read through the filter. Runs at every
// completion, whether or not monitoring runs.

#include "driver/monitor_state.h"
#include "driver/pipe_table.h"
#include "driver/trigger_eval.h"
#include "driver/urb_facts.h"

namespace tenrec::driver {

/// `direction` is the completion direction of the URB (IN, OUT or none).
void LearnFromCompletion(const UrbFacts& facts, Direction direction, PipeTable& pipes,
                         DeviceIdentity& identity) noexcept;

}  // namespace tenrec::driver
