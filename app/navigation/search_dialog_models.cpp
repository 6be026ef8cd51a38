/*
 * Converts between SearchState and what the search dialogs show. The open-time helpers build list
 * texts and choose selections. Each Accept function parses the entered text, stores it into the
 * shared SearchState and calls Finish, which writes lastKind and direction so a later repeat can
 * rerun the search. An Accept that reads a number returns kMsgInvalidParameter and leaves the
 * state unchanged when the number is refused; otherwise it returns 0.
 */
#include "app/navigation/search_dialog_models.h"

#include <algorithm>
#include <cstdio>

#include "app/decode/urb_names.h"
#include "app/navigation/hex_byte_field.h"

namespace tenrec::navigation {
namespace {

// Maps a list position 0..15 to a length 1..16: index 3 gives 4, while -1 or 16 fall back to
// length 1.
std::uint8_t LengthOfIndex(int index) noexcept {
    return static_cast<std::uint8_t>(index >= 0 && index < 16 ? index + 1 : 1);
}

void Finish(SearchState& state, SearchKind kind, Direction direction) noexcept {
    state.lastKind = kind;
    state.direction = direction;
}

// Appends the code in hexadecimal to the name, so code 9 gives "name (0x9)"; the 16-byte buffer
// holds the longest form, " (0xFFFFFFFF)".
std::string CodeText(std::string_view name, std::uint32_t code) {
    char number[16];
    std::snprintf(number, sizeof number, " (0x%X)", code);
    return std::string(name) + number;
}

}  // namespace

// 255 gives "0xFF"; at most ten characters plus the terminator fit the buffer.
std::string HexNumberText(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

std::string DecimalText(std::uint32_t value) { return std::to_string(value); }

void AcceptDataSearch(SearchState& state, int lengthIndex, std::string_view patternText,
                      std::uint8_t directionChoice, Direction direction) {
    state.dataLength = LengthOfIndex(lengthIndex);
    // Bytes past the last parsed piece keep the previous pattern's values; only the first
    // dataLength bytes take part in the search.
    ParseHexBytes(patternText, state.dataPattern);
    state.dataDirection = ChoiceOf(directionChoice);
    // The remembered offset stays: a search from the dialog continues after the last match.
    Finish(state, SearchKind::Data, direction);
}

DataLengthForm DataLengthFormOf(const SearchState& state) {
    DataLengthForm form;
    // The inverse of the mapping in AcceptDataLength: at least is position 2, at most is position
    // 1, and anything else shows as equal.
    form.relationIndex = state.lengthRelation == kRelationAtLeast  ? 2
                         : state.lengthRelation == kRelationAtMost ? 1
                                                                   : 0;
    form.anyLength = state.lengthValue == kAnyLength;
    // When any length is set, the number box is left empty.
    if (!form.anyLength) form.number = DecimalText(state.lengthValue);
    form.directionChoice = ChoiceOf(state.dataDirection);
    return form;
}

std::uint32_t AcceptDataLength(SearchState& state, const DataLengthForm& form, Direction direction) {
    if (form.anyLength) {
        state.lengthValue = kAnyLength;
    } else {
        const std::uint32_t value = ReadUnsigned(form.number);
        // The reserved any-length value cannot be entered as a number; it is refused before
        // anything is written.
        if (value == kAnyLength) return kMsgInvalidParameter;
        state.lengthValue = value;
        // The position is clamped to 0..2 and added to kRelationEqual; when any length is chosen,
        // the stored relation is kept.
        state.lengthRelation =
            static_cast<std::uint8_t>(kRelationEqual + std::clamp(form.relationIndex, 0, 2));
    }
    state.dataDirection = ChoiceOf(form.directionChoice);
    Finish(state, SearchKind::TransferLength, direction);
    return 0;
}

std::string EndpointText(std::uint8_t address, std::uint8_t pipeType) {
    char text[16];
    // Address 0x81 with pipe type 2 gives " 81H  Bulk IN". Bit 7 of the address decides IN or OUT,
    // which is shown only for isochronous and bulk pipes.
    std::snprintf(text, sizeof text, " %02XH  ", address);
    const char* direction = (address & 0x80) != 0 ? "IN" : "OUT";
    switch (pipeType) {
        case 0:
            return std::string(text) + "Control";
        case 1:
            return std::string(text) + "Isochronous " + direction;
        case 2:
            return std::string(text) + "Bulk " + direction;
        case 3:
            return std::string(text) + "Interrupt";
        default:
            return std::string(text) + "(unknown)";
    }
}

std::vector<EndpointChoice> EndpointChoices(const document::EndpointTable& table) {
    std::vector<EndpointChoice> choices;
    for (const document::EndpointEntry& entry : table.Entries()) {
        // Unused table slots are skipped, so list positions need not match table positions.
        if (entry.address == document::kNoEndpoint) continue;
        choices.push_back({EndpointText(entry.address, entry.pipeType), entry.address});
    }
    return choices;
}

int EndpointSelection(const std::vector<EndpointChoice>& choices, std::uint8_t endpoint) noexcept {
    if (choices.empty()) return -1;
    for (std::size_t i = 0; i < choices.size(); ++i) {
        if (choices[i].address == endpoint) return static_cast<int>(i);
    }
    return 0;
}

void AcceptEndpoint(SearchState& state, std::uint8_t address, std::uint8_t sideChoice, Direction direction) {
    state.endpoint = address;
    state.packetSide = ChoiceOf(sideChoice);
    Finish(state, SearchKind::Endpoint, direction);
}

void AcceptMark(SearchState& state, Direction direction) { Finish(state, SearchKind::Mark, direction); }

std::uint32_t AcceptSequenceNo(SearchState& state, std::string_view number, std::uint8_t sideChoice,
                               Direction direction) {
    const std::uint32_t value = ReadUnsigned(number);
    // ReadUnsigned gives 0xFFFFFFFF on overflow or for "-1", so that value is refused; a text with
    // no digits reads as 0 and is accepted.
    if (value == 0xFFFFFFFF) return kMsgInvalidParameter;
    state.sequenceNo = value;
    state.packetSide = ChoiceOf(sideChoice);
    Finish(state, SearchKind::SequenceNo, direction);
    return 0;
}

void AcceptSetup(SearchState& state, std::string_view valueText, std::string_view maskText,
                 Direction direction) {
    ParseHexBytes(valueText, state.setupValue);
    ParseHexBytes(maskText, state.setupMask);
    Finish(state, SearchKind::SetupPacket, direction);
}

void AcceptCdb(SearchState& state, int lengthIndex, std::string_view blockText, Direction direction) {
    state.commandBlockLength = LengthOfIndex(lengthIndex);
    ParseHexBytes(blockText, state.commandBlock);
    Finish(state, SearchKind::CbwWithCdb, direction);
}

std::vector<CodeChoice> UrbFunctionChoiceList() {
    std::vector<CodeChoice> choices;
    for (const decode::UrbFunctionChoice& choice : decode::UrbFunctionChoices) {
        choices.push_back({CodeText(choice.name, choice.code), choice.code});
    }
    // The "other" entry always comes last with value -1, which CodeSelection relies on.
    choices.push_back({std::string(kOtherFunctionText), -1});
    return choices;
}

std::vector<CodeChoice> UsbdStatusChoiceList() {
    std::vector<CodeChoice> choices;
    for (const decode::UsbdStatusEntry& entry : decode::UsbdStatusNames) {
        choices.push_back({CodeText(entry.name, entry.code), entry.code});
    }
    choices.push_back({std::string(kOtherStatusText), -1});
    return choices;
}

int CodeSelection(const std::vector<CodeChoice>& choices, std::uint32_t value) noexcept {
    for (std::size_t i = 0; i < choices.size(); ++i) {
        // The value is widened to 64 bits, so no 32-bit code can equal the -1 of the "other"
        // entry. An unknown code selects the last entry, and an empty list gives -1.
        if (choices[i].value == static_cast<std::int64_t>(value)) return static_cast<int>(i);
    }
    return static_cast<int>(choices.size()) - 1;
}

void AcceptUrbFunction(SearchState& state, std::int64_t chosen, std::string_view number,
                       std::uint8_t sideChoice, Direction direction) {
    // A chosen list code wins; otherwise the typed number is read and cut to 16 bits, so "0x10009"
    // stores 0x0009.
    state.functionValue =
        static_cast<std::uint16_t>(chosen >= 0 ? static_cast<std::uint32_t>(chosen) : ReadUnsigned(number));
    state.packetSide = ChoiceOf(sideChoice);
    Finish(state, SearchKind::UrbFunction, direction);
}

void AcceptUrbStatus(SearchState& state, std::int64_t chosen, std::string_view number, bool allErrors,
                     Direction direction) {
    // With all errors on the list and the number are disabled, and the value stays.
    if (!allErrors)
        state.statusValue = chosen >= 0 ? static_cast<std::uint32_t>(chosen) : ReadUnsigned(number);
    state.allErrors = allErrors ? 1 : 0;
    Finish(state, SearchKind::UrbStatus, direction);
}

}  // namespace tenrec::navigation
