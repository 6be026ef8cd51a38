#include "app/packet_list/cell_pieces.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "app/common/hex_text.h"
#include "app/common/time_text.h"
#include "app/decode/urb_names.h"
#include "protocol/capture_record.h"

namespace tenrec::packet_list {
namespace {

constexpr std::string_view kHexDigits = "0123456789ABCDEF";

}  // namespace

void AppendDecimal(std::string& out, std::uint64_t value) {
    std::array<char, 24> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    out.append(buffer.data(), result.ptr);
}

void AppendPacketLabel(std::string& out, std::uint16_t flags, std::uint32_t labelNumber) {
    if ((flags & protocol::RECORD_TRIGGER) != 0) out += kTriggerText;
    if ((flags & protocol::RECORD_MARKED) != 0) out += kMarkedText;
    out.push_back(' ');
    AppendDecimal(out, labelNumber);
}

void AppendPaddedNumber(std::string& out, std::uint32_t value) {
    // One append: the exports make this text for every packet.
    std::array<char, 16> buffer{};
    buffer[0] = ' ';
    char* end = std::to_chars(buffer.data() + 1, buffer.data() + buffer.size() - 1, value).ptr;
    *end++ = ' ';
    out.append(buffer.data(), end);
}

void AppendRequestCompletion(std::string& out, std::uint16_t flags) {
    if ((flags & protocol::RECORD_REQUEST) != 0) {
        out += kRequestText;
        return;
    }
    if ((flags & protocol::RECORD_COMPLETION) != 0) out += kCompletionText;
}

void AppendTimeText(std::string& out, std::uint64_t timeStamp, const ListTextContext& context) {
    switch (context.timeMode) {
        case TimeMode::Elapsed:
            common::AppendElapsedTimeText(out, timeStamp);
            return;
        case TimeMode::Clock:
            common::AppendClockTimeText(out, timeStamp, context.monitorStart);
            return;
    }
}

void AppendUrbFunction(std::string& out, std::uint32_t function) {
    const std::string_view name = function < decode::UrbFunctionNames.size()
                                      ? decode::UrbFunctionNames[function]
                                      : decode::kUnknownUrbFunctionName;
    out.push_back(' ');
    out += name;
    out.push_back(' ');
}

void AppendUrbStatus(std::string& out, std::uint32_t status, bool errorMarker) {
    if (errorMarker) out += static_cast<std::int32_t>(status) < 0 ? kInferredMarker : kPlainMarker;
    if (status == 0) {
        out.push_back('0');
        return;
    }
    for (int shift = 28; shift >= 0; shift -= 4) out.push_back(kHexDigits[(status >> shift) & 0xF]);
    out.push_back('H');
}

void AppendEndpoint(std::string& out, std::uint16_t flags, std::uint8_t endpointAddress,
                    std::uint8_t pipeType) {
    if ((flags & protocol::RECORD_PIPE_KNOWN) == 0) return;
    const std::string_view direction = (endpointAddress & 0x80) != 0 ? " IN" : " OUT";
    // Formed in place and appended once: the exports make this text for every packet.
    std::array<char, 32> buffer{};
    char* at = buffer.data();
    const auto put = [&at](std::string_view text) { at = std::copy(text.begin(), text.end(), at); };
    switch (pipeType) {
        case protocol::kPipeTypeControl:
            put("Control");
            break;
        case protocol::kPipeTypeIsochronous:
            put("Isochronous");
            put(direction);
            break;
        case protocol::kPipeTypeBulk:
            put("Bulk");
            put(direction);
            break;
        case protocol::kPipeTypeInterrupt:
            put("Interrupt");
            break;
        default:
            put("unknown");
            break;
    }
    put(" (");
    *at++ = kHexDigits[endpointAddress >> 4];
    *at++ = kHexDigits[endpointAddress & 0xF];
    put("H)");
    out.append(buffer.data(), at);
}

void AppendSetupBytes(std::string& out, std::string_view marker, std::span<const std::uint8_t, 8> bytes) {
    out += marker;
    AppendListHex(out, bytes);
    out += marker;
}

void AppendDirection(std::string& out, std::uint16_t flags) {
    const bool in = (flags & protocol::RECORD_DIR_IN) != 0;
    const bool outward = (flags & protocol::RECORD_DIR_OUT) != 0;
    if (!in && !outward) return;
    out.push_back(' ');
    const bool request = (flags & protocol::RECORD_REQUEST) != 0;
    const bool completion = (flags & protocol::RECORD_COMPLETION) != 0;
    // A record that claims both directions reads as IN, the bit the driver tests first.
    if (in) {
        if (request)
            out += kDataInRequestText;
        else if (completion)
            out += kDataInCompletionText;
        return;
    }
    if (request)
        out += kDataOutRequestText;
    else if (completion)
        out += kDataOutCompletionText;
}

void AppendListHex(std::string& out, std::span<const std::uint8_t> data) {
    common::AppendHexBytes(out, data, ':', '-');
}

bool ShowsSetupPacket(std::uint16_t flags, const ListTextContext& context) noexcept {
    if ((flags & protocol::RECORD_COMPLETION) != 0) return true;
    return (flags & protocol::RECORD_REQUEST) != 0 && context.setupOnRequest;
}

}  // namespace tenrec::packet_list
