/*
 * Translates between a protocol trigger block and the trigger dialog's control values.
 * DecodeTrigger turns block fields into list positions, texts and checked conditions, clamping
 * out-of-range bytes. CheckTriggerItem and SettleTriggerItems keep exclusive conditions from being
 * checked together. EncodeTrigger copies a base block, writes the controls back and refuses a bad
 * transfer length or function code before any block is returned; an accepted block goes through
 * TriggerBlockForDriver. The text and code helpers map a list position to its entry, and any
 * position past the named entries means the "other" entry.
 */
#include "app/monitoring/trigger_encoding.h"

#include <algorithm>
#include <cstdio>

#include "app/decode/urb_names.h"
#include "app/navigation/hex_byte_field.h"

namespace tenrec::monitoring {

namespace {

std::uint8_t Flag(bool on) noexcept { return on ? 1 : 0; }

}  // namespace

std::string HexValueText(std::uint32_t value) {
    // Sixteen characters hold the longest result, "0x" plus eight hex digits and the terminator;
    // 255 gives "0xFF".
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

std::string FunctionChoiceText(std::size_t index) {
    // Any index at or past the end of the named list yields the "other" text, not only the "other"
    // position.
    if (index >= decode::UrbFunctionChoices.size()) return std::string(kOtherFunctionText);
    const auto& choice = decode::UrbFunctionChoices[index];
    return std::string(choice.name) + " (" + HexValueText(choice.code) + ")";
}

std::string StatusChoiceText(std::size_t index) {
    if (index >= decode::UsbdStatusNames.size()) return std::string(kOtherStatusText);
    const auto& entry = decode::UsbdStatusNames[index];
    return std::string(entry.name) + " (" + HexValueText(entry.code) + ")";
}

std::uint16_t FunctionChoiceCode(std::size_t index) noexcept {
    return index < decode::UrbFunctionChoices.size() ? decode::UrbFunctionChoices[index].code : 0;
}

std::uint32_t StatusChoiceCode(std::size_t index) noexcept {
    return index < decode::UsbdStatusNames.size() ? decode::UsbdStatusNames[index].code : 0;
}

TriggerControls DecodeTrigger(const protocol::TriggerBlock& block) {
    TriggerControls c;
    c.triggerOn = (block.TrgControl & protocol::TRG_CONTROL_ON) != 0;
    c.position = std::min<std::uint8_t>(block.TrgPosition, 100);

    // Block value 0 means the direction condition is off and shows as index 2. Values 1, 2 and 3
    // map to indexes 0, 1 and 2, and larger values are capped, so 5 becomes min(5,3)-1 = 2.
    c.directionIndex = block.TrgDirection == 0 ? 2 : std::min<std::size_t>(block.TrgDirection, 3) - 1;

    const std::uint32_t status = block.TrgStatus;
    // A code not in the list selects "other status...", while statusText below still carries the
    // raw value, e.g. 0x1234 shows as "0x1234".
    c.statusIndex = kOtherStatusIndex;
    for (std::size_t i = 0; i < decode::UsbdStatusNames.size(); ++i) {
        if (decode::UsbdStatusNames[i].code == status) {
            c.statusIndex = i;
            break;
        }
    }
    c.statusText = HexValueText(status);
    c.allErrors = (block.TrgStatusMode & protocol::TRG_STATUS_MODE_ANY_ERROR) != 0;
    c.exceptErrors = (block.TrgStatusMode & protocol::TRG_STATUS_MODE_EXCEPT) != 0;

    const std::uint16_t function = block.TrgFunction;
    c.functionIndex = kOtherFunctionIndex;
    for (std::size_t i = 0; i < decode::UrbFunctionChoices.size(); ++i) {
        if (decode::UrbFunctionChoices[i].code == function) {
            c.functionIndex = i;
            break;
        }
    }
    c.functionText = HexValueText(function);

    c.pattern = block.TrgPattern;
    c.patternMask = block.TrgPatternMask;
    c.setup = block.TrgSetup;
    c.setupMask = block.TrgSetupMask;
    c.endpoint = block.TrgEndpoint;

    c.Set(TriggerItem::DataLength, block.TrgLengthOn != 0);
    c.Set(TriggerItem::DataPattern, block.TrgPatternOn != 0);
    // The block has no separate on byte for direction; a nonzero direction value counts as the
    // condition being on.
    c.Set(TriggerItem::Direction, block.TrgDirection != 0);
    c.Set(TriggerItem::Endpoint, block.TrgEndpointOn != 0);
    c.Set(TriggerItem::Setup, block.TrgSetupOn != 0);
    c.Set(TriggerItem::Function, block.TrgFunctionOn != 0);
    c.Set(TriggerItem::Status, block.TrgStatusOn != 0);
    // Endpoint wins over direction here, even with the trigger off. This must come first because
    // the settle pass below runs Direction before Endpoint and would keep direction instead.
    if (c.On(TriggerItem::Endpoint)) c.Set(TriggerItem::Direction, false);
    c.lengthText = std::to_string(static_cast<std::uint32_t>(block.TrgLength));

    // The stored length 1..16 becomes index 0..15; a byte of 0 reads as index 0, and 20 as index
    // 15.
    c.patternLengthIndex = static_cast<std::size_t>(std::clamp<int>(block.TrgPatternLength, 1, 16) - 1);

    // Only the combine bits of the control byte pick the group; bits that match no table entry
    // leave index 0.
    const std::uint8_t group = block.TrgControl & protocol::TRG_COMBINE_MASK;
    c.groupIndex = 0;
    for (std::size_t i = 0; i < protocol::kTriggerCombinations.size(); ++i) {
        if (protocol::kTriggerCombinations[i].bits == group) {
            c.groupIndex = i;
            break;
        }
    }
    if (c.triggerOn) SettleTriggerItems(c);
    return c;
}

// Unchecking touches only the item itself. Checking clears partners: length and pattern exclude
// each other, as do direction and endpoint, endpoint and SETUP packet, and SETUP packet and
// function. Status has no partner.
void CheckTriggerItem(TriggerControls& c, TriggerItem item, bool on) noexcept {
    c.Set(item, on);
    if (!on) return;
    switch (item) {
        case TriggerItem::DataLength:
            c.Set(TriggerItem::DataPattern, false);
            break;
        case TriggerItem::DataPattern:
            c.Set(TriggerItem::DataLength, false);
            break;
        case TriggerItem::Direction:
            c.Set(TriggerItem::Endpoint, false);
            break;
        case TriggerItem::Endpoint:
            c.Set(TriggerItem::Direction, false);
            c.Set(TriggerItem::Setup, false);
            break;
        case TriggerItem::Setup:
            c.Set(TriggerItem::Endpoint, false);
            c.Set(TriggerItem::Function, false);
            break;
        case TriggerItem::Function:
            c.Set(TriggerItem::Setup, false);
            break;
        case TriggerItem::Status:
            break;
    }
}

void SettleTriggerItems(TriggerControls& c) noexcept {
    // Runs in enum order and skips items an earlier rule already cleared. With length and pattern
    // both set, length clears pattern. With direction and endpoint both set, direction wins. With
    // SETUP packet and function both set, SETUP packet wins.
    for (std::size_t i = 0; i < kTriggerItemCount; ++i) {
        const auto item = static_cast<TriggerItem>(i);
        if (c.On(item)) CheckTriggerItem(c, item, true);
    }
}

std::uint8_t StatusModeByte(const TriggerControls& c) noexcept {
    // The except bit also needs allErrors, since ExceptShown follows allErrors. With the status
    // condition off or allErrors clear, the byte is 0 whatever exceptErrors holds.
    if (!c.On(TriggerItem::Status) || !c.allErrors) return 0;
    return static_cast<std::uint8_t>(
        protocol::TRG_STATUS_MODE_ANY_ERROR |
        (c.exceptErrors && c.ExceptShown() ? protocol::TRG_STATUS_MODE_EXCEPT : 0));
}

document::UserMessage ValueOutOfRangeMessage(std::uint32_t value) {
    return {std::string(kValueOutOfRangeText) + " : " + std::to_string(value),
            document::MessageIcon::Warning,
            document::MessageButtons::Ok,
            {}};
}

TriggerEncoding EncodeTrigger(const TriggerControls& c, const protocol::TriggerBlock& base) {
    // Working on a copy of base keeps every field of an unchecked condition at its base value.
    protocol::TriggerBlock b = base;
    TriggerEncoding result;
    if (c.triggerOn) {
        b.TrgPosition = std::min<std::uint8_t>(c.position, 100);
        // The text is read only when "other status..." was chosen in this dialog; otherwise base's
        // status code stands. A value too large for 32 bits reads as 0xFFFFFFFF and is not
        // refused.
        if (c.On(TriggerItem::Status) && c.statusEditable) {
            b.TrgStatus = navigation::ReadUnsigned(c.statusText);
        }
        if (c.On(TriggerItem::Function) && c.functionEditable) {
            // Example: "0x10000" reads as 65536, which is above 0xFFFF, so the message names 65536
            // and no block is returned.
            const std::uint32_t function = navigation::ReadUnsigned(c.functionText);
            // A code beyond 16 bits would reach the driver cut to another function.
            if (function > 0xFFFF) {
                result.message = ValueOutOfRangeMessage(function);
                result.field = TriggerField::FunctionValue;
                return result;
            }
            b.TrgFunction = static_cast<std::uint16_t>(function);
        }
        if (c.On(TriggerItem::Endpoint)) b.TrgEndpoint = c.endpoint;
        if (c.On(TriggerItem::Setup)) {
            b.TrgSetup = c.setup;
            b.TrgSetupMask = c.setupMask;
        }
        if (c.On(TriggerItem::DataPattern)) {
            // Index 0..15 becomes length 1..16; a larger index is written as 16.
            b.TrgPatternLength =
                static_cast<std::uint8_t>(std::min<std::size_t>(c.patternLengthIndex, 15) + 1);
            b.TrgPattern = c.pattern;
            b.TrgPatternMask = c.patternMask;
        }
        if (c.On(TriggerItem::DataLength)) {
            const std::uint32_t length = navigation::ReadUnsigned(c.lengthText);
            // ReadUnsigned also returns 0xFFFFFFFF for "-1" and for any number past 32 bits, and 0
            // for empty text, so all of these are refused.
            if (length == 0 || length == 0xFFFFFFFF) {
                result.message = document::UserMessage{std::string(kBadTriggerLengthText),
                                                       document::MessageIcon::Warning,
                                                       document::MessageButtons::Ok,
                                                       {}};
                result.field = TriggerField::DataLength;
                return result;
            }
            b.TrgLength = length;
        }
        // Rebuilt, never OR-ed onto the old byte: a group code from before cannot linger.
        b.TrgControl = static_cast<std::uint8_t>(
            protocol::TRG_CONTROL_ON |
            protocol::kTriggerCombinations[std::min(c.groupIndex, protocol::kTriggerCombinations.size() - 1)]
                .bits);
    } else {
        // With the trigger off, only the control byte is cleared. Values stay as in base, while
        // the condition flags below are still written.
        b.TrgControl = 0;
    }
    b.TrgLengthOn = Flag(c.On(TriggerItem::DataLength));
    b.TrgPatternOn = Flag(c.On(TriggerItem::DataPattern));
    // The direction byte is 0 when unchecked. With the trigger on it is the index plus one, capped
    // at 3; when checked with the trigger off it is 1.
    b.TrgDirection =
        !c.On(TriggerItem::Direction)
            ? 0
            : (c.triggerOn ? static_cast<std::uint8_t>(std::min<std::size_t>(c.directionIndex, 2) + 1)
                           : std::uint8_t{1});
    b.TrgEndpointOn = Flag(c.On(TriggerItem::Endpoint));
    b.TrgSetupOn = Flag(c.On(TriggerItem::Setup));
    b.TrgStatusOn = Flag(c.On(TriggerItem::Status));
    b.TrgFunctionOn = Flag(c.On(TriggerItem::Function));
    b.TrgStatusMode = StatusModeByte(c);
    result.block = TriggerBlockForDriver(b);
    return result;
}

}  // namespace tenrec::monitoring
