#pragma once
// Trigger evaluation: does this URB, as it is about to be recorded, match the
// trigger's conditions? Pure: the caller decides when to evaluate (running, not
// stopped, trigger on and not yet detected) and what a match does.

#include <cstdint>
#include <span>

#include "driver/setup_packet.h"
#include "protocol/trigger_block.h"

namespace tenrec::driver {

/// Data direction of a URB as the capture decided it. The trigger's direction bits
/// are IN = 1 and OUT = 2; InByEndpoint (submission only) counts as IN.
enum class Direction : std::uint8_t { None, In, InByEndpoint, Out };

enum class Phase : std::uint8_t { Submission, Completion };

/// What the trigger looks at, as computed for the record being built.
struct TriggerInput {
    Phase phase = Phase::Submission;
    std::uint16_t function = 0;
    std::uint32_t usbdStatus = 0;  // read at completion only
    Direction direction = Direction::None;
    bool pipeKnown = false;
    std::uint8_t endpointAddress = 0;
    SetupPacket setup;
    std::uint32_t transferBufferLength = 0;
    std::span<const std::uint8_t> data;  // the data recorded in this record (DataLength bytes)
};

/// True when the trigger fires on this record. Does not look at TrgControl bit 0 or
/// TrgDetected: those gate whether it is called.
[[nodiscard]] bool TriggerFires(const protocol::TriggerBlock& trigger, const TriggerInput& in) noexcept;

/// True when the first `patternLength` bytes of `pattern`, compared under `mask`, occur
/// anywhere in `data`. Lengths of 0 or above 16 never match.
[[nodiscard]] bool PatternOccurs(std::span<const std::uint8_t> data,
                                 std::span<const std::uint8_t, 16> pattern,
                                 std::span<const std::uint8_t, 16> mask, std::uint8_t patternLength) noexcept;

}  // namespace tenrec::driver
