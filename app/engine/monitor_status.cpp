/*
 * Translates a driver's answer into the engine's mStatus: a set remove-device bit in the state
 * word wins over the result code, known results map to engine codes, and any other result passes
 * through unchanged.
 */
#include "app/engine/monitor_status.h"

#include "app/engine/debug_trace.h"
#include "protocol/control_codes.h"

namespace tenrec::engine {

std::uint32_t MapDriverResult(std::uint16_t monitorFlag, std::uint32_t result) noexcept {
    // A state word of 0xFFFF is not tested for the removal bit.
    if (monitorFlag != 0xFFFF && (monitorFlag & protocol::MONITOR_FLAG_BIT_REMOVE_DEVICE) != 0) {
        DebugTrace("  ---> REMOVE_DEVICE!! \n");
        return kStatusDeviceRemoved;
    }
    switch (result) {
        case protocol::ZEB_RESULT_DONE:
            return kStatusSuccess;
        case protocol::ZEB_RESULT_NO_BUFFER:
            return kStatusDriverBufferFailed;
        case protocol::ZEB_RESULT_DEVICE_REMOVED:
            return kStatusDeviceRemoved;
        default:
            return result;  // 0x80000001, 0x80000008 and anything unknown pass on
    }
}

}  // namespace tenrec::engine
