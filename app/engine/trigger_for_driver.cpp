/*
 * Normalises a copy of a trigger block field by field, so that only values the driver defines
 * leave the engine. The caller's block is left unchanged.
 */
#include "app/engine/trigger_for_driver.h"

#include <algorithm>
#include <cstdint>

namespace tenrec::engine {
namespace {

constexpr std::uint8_t kStatusModeDefinedBits =
    protocol::TRG_STATUS_MODE_ANY_ERROR | protocol::TRG_STATUS_MODE_EXCEPT;
constexpr std::uint8_t kSetupOptionDefinedBits =
    protocol::TRG_SETUP_OPT_DERIVED | protocol::TRG_SETUP_OPT_ON_REQUEST;
constexpr std::uint8_t kDirectionDefinedBits = protocol::TRG_DIRECTION_IN | protocol::TRG_DIRECTION_OUT;

std::uint8_t Flag(bool on) noexcept { return on ? 1 : 0; }

}  // namespace

protocol::TriggerBlock TriggerBlockForDriver(const protocol::TriggerBlock& block) noexcept {
    protocol::TriggerBlock b = block;
    b.TrgDetected = 0;
    // Only the on bit and the group code survive. A group code above the highest defined one is
    // then dropped, leaving just the on bit.
    b.TrgControl &= protocol::TRG_CONTROL_ON | protocol::TRG_COMBINE_MASK;
    // Group codes above 0x40 are not defined; they fall back to "A or B or C".
    if ((b.TrgControl & protocol::TRG_COMBINE_MASK) > protocol::TRG_COMBINE_A_AND_B_AND_C) {
        b.TrgControl &= protocol::TRG_CONTROL_ON;
    }
    b.TrgPosition = std::min<std::uint8_t>(b.TrgPosition, 100);
    // Any non-zero on-byte, such as 0xFF, becomes 1, so the driver only ever sees 0 or 1.
    b.TrgLengthOn = Flag(b.TrgLengthOn != 0);
    b.TrgPatternOn = Flag(b.TrgPatternOn != 0);
    // The clamp is done in int, then narrowed: 0 becomes 1 and 200 becomes 16.
    b.TrgPatternLength = static_cast<std::uint8_t>(std::clamp<int>(b.TrgPatternLength, 1, 16));
    b.TrgDirection &= kDirectionDefinedBits;
    b.TrgEndpointOn = Flag(b.TrgEndpointOn != 0);
    b.TrgSetupOn = Flag(b.TrgSetupOn != 0);
    b.TrgSetupOptions &= kSetupOptionDefinedBits;
    b.TrgStatusOn = Flag(b.TrgStatusOn != 0);
    b.TrgStatusMode &= kStatusModeDefinedBits;
    // "Except" means nothing without "every error status".
    if ((b.TrgStatusMode & protocol::TRG_STATUS_MODE_ANY_ERROR) == 0) b.TrgStatusMode = 0;
    b.TrgFunctionOn = Flag(b.TrgFunctionOn != 0);
    return b;
}

}  // namespace tenrec::engine
