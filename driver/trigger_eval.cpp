/*
 * Decides whether a trigger fires for one record by evaluating three condition groups and
 * combining them as the trigger's combine bits select. Group A tests the data path: endpoint or
 * direction, transfer length and a masked byte pattern searched in the recorded data. Group B
 * compares the eight setup-packet bytes under a mask, and group C the URB function and, at
 * completion, the USBD status. Every group is computed on each call from the trigger block and the
 * input alone, with no shared state.
 */
#include "driver/trigger_eval.h"

#include <cstddef>

namespace tenrec::driver {
namespace {

using protocol::TriggerBlock;

std::uint8_t DirectionBits(Direction d) noexcept {
    switch (d) {
        case Direction::None:
            return 0;
        case Direction::In:
        case Direction::InByEndpoint:
            return protocol::TRG_DIRECTION_IN;
        case Direction::Out:
            return protocol::TRG_DIRECTION_OUT;
    }
    // Reached only if d holds a value outside the enumerators; it yields no direction bits.
    return 0;
}

bool GroupC(const TriggerBlock& t, const TriggerInput& in) noexcept {
    const bool functionOn = t.TrgFunctionOn == 1;
    const bool statusOn = t.TrgStatusOn == 1;
    const bool f = functionOn && in.function == t.TrgFunction;
    bool s = false;
    if (statusOn && in.phase == Phase::Completion) {
        if (t.TrgStatusMode == 0) {
            s = in.usbdStatus == t.TrgStatus;
        } else {
            // Bit 31 set marks a USBD error status; in error mode any error matches, or with the
            // except flag any error other than TrgStatus.
            const bool isError = (in.usbdStatus & 0x80000000u) != 0;
            const bool except = (t.TrgStatusMode & protocol::TRG_STATUS_MODE_EXCEPT) != 0;
            s = isError && (!except || in.usbdStatus != t.TrgStatus);
        }
    }
    // With both conditions enabled both must hold; with one enabled it alone decides, and with
    // neither the group is false.
    if (functionOn && statusOn) return f && s;
    return f || s;
}

bool GroupB(const TriggerBlock& t, const TriggerInput& in) noexcept {
    if (t.TrgSetupOn != 1) return false;
    const bool derivedAllowed = (t.TrgSetupOptions & protocol::TRG_SETUP_OPT_DERIVED) != 0;
    if (in.setup.kind == SetupKind::None) return false;
    if (in.setup.kind == SetupKind::Derived && !derivedAllowed) return false;
    if (in.phase == Phase::Submission && (t.TrgSetupOptions & protocol::TRG_SETUP_OPT_ON_REQUEST) == 0)
        return false;
    // Each byte must equal TrgSetup after masking; a zero mask byte matches only when the TrgSetup
    // byte is also zero.
    for (std::size_t i = 0; i < in.setup.bytes.size(); ++i) {
        if ((in.setup.bytes[i] & t.TrgSetupMask[i]) != t.TrgSetup[i]) return false;
    }
    return true;
}

bool GroupA(const TriggerBlock& t, const TriggerInput& in) noexcept {
    const bool atSubmission = in.phase == Phase::Submission;
    // At submission only OUT data is known; IN transfers and IN-by-endpoint never match there.
    if (atSubmission && in.direction != Direction::Out) return false;
    const std::uint8_t dirBits = DirectionBits(in.direction);

    const bool endpointOn = t.TrgEndpointOn == 1;
    const bool e = endpointOn && in.pipeKnown && in.endpointAddress == t.TrgEndpoint;
    // With the endpoint condition on, the path is that endpoint; otherwise direction 0 allows any
    // direction, else the URB's direction bits must overlap.
    const bool path = endpointOn ? e : (t.TrgDirection == 0 || (t.TrgDirection & dirBits) != 0);

    const bool lengthOn = t.TrgLengthOn == 1;
    const bool patternOn = t.TrgPatternOn == 1;
    if (lengthOn && in.transferBufferLength == t.TrgLength && path) return true;
    if (patternOn && !in.data.empty() && path && in.data.size() >= t.TrgPatternLength &&
        PatternOccurs(in.data, t.TrgPattern, t.TrgPatternMask, t.TrgPatternLength)) {
        return true;
    }
    // When length or pattern is enabled and neither matched, direction and endpoint alone never
    // fire the group.
    if (lengthOn || patternOn) return false;

    const bool direction = (t.TrgDirection & dirBits) != 0 && in.transferBufferLength != 0 &&
                           (!atSubmission || !in.data.empty());
    return direction || e;
}

}  // namespace

bool PatternOccurs(std::span<const std::uint8_t> data, std::span<const std::uint8_t, 16> pattern,
                   std::span<const std::uint8_t, 16> mask, std::uint8_t patternLength) noexcept {
    const std::size_t k = patternLength;
    if (k == 0 || k > pattern.size() || data.size() < k) return false;
    // Every start position is tried, so a partial match never hides a match that begins
    // inside it (41 41 42 is found in 41 41 41 42).
    for (std::size_t start = 0; start + k <= data.size(); ++start) {
        std::size_t i = 0;
        while (i < k && (data[start + i] & mask[i]) == pattern[i]) ++i;
        if (i == k) return true;
    }
    return false;
}

bool TriggerFires(const TriggerBlock& t, const TriggerInput& in) noexcept {
    const bool c = GroupC(t, in);
    const bool b = GroupB(t, in);
    const bool a = GroupA(t, in);
    switch (t.TrgControl & protocol::TRG_COMBINE_MASK) {
        case protocol::TRG_COMBINE_A_OR_B_OR_C:
            return a || b || c;
        case protocol::TRG_COMBINE_AB_OR_C:
            return (a && b) || c;
        case protocol::TRG_COMBINE_BC_OR_A:
            return (b && c) || a;
        case protocol::TRG_COMBINE_AC_OR_B:
            return (a && c) || b;
        case protocol::TRG_COMBINE_A_AND_B_AND_C:
            return a && b && c;
        default:
            return false;  // 0x50..0x70 name no combination
    }
}

}  // namespace tenrec::driver
