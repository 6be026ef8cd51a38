/*
 * Formats the pieces of a packet list cell: label, padded number, request or completion, time, URB
 * function and status, endpoint, setup bytes, data direction and hex data. Each piece is a
 * template over a sink, so the same code can fill a fixed character buffer (CharSink) or append to
 * a std::string (StringSink). A piece that writes several characters first reserves room with
 * Room(n), writes at most n characters there, and then passes its end pointer to Commit. The
 * Append functions wrap a string in a StringSink and call the matching Put piece.
 */
#include "app/packet_list/cell_pieces.h"

#include <charconv>

#include "app/common/hex_text.h"
#include "app/common/time_text.h"
#include "protocol/capture_record.h"

namespace tenrec::packet_list {
namespace {

constexpr std::string_view kHexDigits = "0123456789ABCDEF";

}  // namespace

// Twenty characters hold the longest std::uint64_t, 18446744073709551615, so to_chars into the
// reserved room cannot run short.
template <typename Sink>
void PutDecimal(Sink& sink, std::uint64_t value) {
    char* const at = sink.Room(20);
    sink.Commit(std::to_chars(at, at + 20, value).ptr);
}

template <typename Sink>
void PutPacketLabel(Sink& sink, std::uint16_t flags, std::uint32_t labelNumber) {
    // The trigger text comes before the marked text when both flags are set. The space and number
    // always follow, so label 7 with neither flag reads " 7".
    if ((flags & protocol::RECORD_TRIGGER) != 0) sink.Put(kTriggerText);
    if ((flags & protocol::RECORD_MARKED) != 0) sink.Put(kMarkedText);
    sink.Put(' ');
    PutDecimal(sink, labelNumber);
}

// Twelve characters are one space, up to ten digits of a std::uint32_t (4294967295), and a closing
// space. For example, 42 becomes " 42 ".
template <typename Sink>
void PutPaddedNumber(Sink& sink, std::uint32_t value) {
    // Formed in one piece: the exports make this text twice for every packet.
    char* at = sink.Room(12);
    *at++ = ' ';
    at = std::to_chars(at, at + 10, value).ptr;
    *at++ = ' ';
    sink.Commit(at);
}

template <typename Sink>
void PutRequestCompletion(Sink& sink, std::uint16_t flags) {
    // The request bit wins over the completion bit. A record with neither bit adds nothing.
    if ((flags & protocol::RECORD_REQUEST) != 0) {
        sink.Put(kRequestText);
        return;
    }
    if ((flags & protocol::RECORD_COMPLETION) != 0) sink.Put(kCompletionText);
}

template <typename Sink>
void PutTimeText(Sink& sink, std::uint64_t timeStamp, const ListTextContext& context) {
    // For a time mode outside the two cases, the room is committed at its start, so nothing is
    // added.
    char* const at = sink.Room(common::kMaxTimeTextChars);
    switch (context.timeMode) {
        case TimeMode::Elapsed:
            sink.Commit(common::WriteElapsedTimeText(at, timeStamp));
            return;
        case TimeMode::Clock:
            sink.Commit(common::WriteClockTimeText(at, timeStamp, context.monitorStart));
            return;
    }
    sink.Commit(at);
}

template <typename Sink>
void PutUrbFunction(Sink& sink, std::uint32_t function) {
    // Function numbers past the end of the names table show the unknown-function name rather than
    // indexing out of range.
    const std::string_view name = function < decode::UrbFunctionNames.size()
                                      ? decode::UrbFunctionNames[function]
                                      : decode::kUnknownUrbFunctionName;
    sink.Put(' ');
    sink.Put(name);
    sink.Put(' ');
}

template <typename Sink>
void PutUrbStatus(Sink& sink, std::uint32_t status, bool errorMarker) {
    // The marker depends on the status's sign bit read as a signed value. For example, 0xC0000004
    // takes kInferredMarker.
    if (errorMarker) sink.Put(static_cast<std::int32_t>(status) < 0 ? kInferredMarker : kPlainMarker);
    // Only zero is shortened. Every other status prints all eight hex digits, leading zeros
    // included, then H: 0x102 reads "00000102H".
    if (status == 0) {
        sink.Put('0');
        return;
    }
    for (int shift = 28; shift >= 0; shift -= 4) sink.Put(kHexDigits[(status >> shift) & 0xF]);
    sink.Put('H');
}

template <typename Sink>
void PutEndpoint(Sink& sink, std::uint16_t flags, std::uint8_t endpointAddress, std::uint8_t pipeType) {
    // Without a known pipe, the cell gets no endpoint text at all.
    if ((flags & protocol::RECORD_PIPE_KNOWN) == 0) return;
    const std::string_view direction = (endpointAddress & 0x80) != 0 ? " IN" : " OUT";
    // Formed in one piece: the exports make this text for every packet.
    CharSink text{sink.Room(32)};
    // Only isochronous and bulk pipes name a direction. Bit 0x80 of the address gives IN, and its
    // absence gives OUT.
    switch (pipeType) {
        case protocol::kPipeTypeControl:
            text.Put("Control");
            break;
        case protocol::kPipeTypeIsochronous:
            text.Put("Isochronous");
            text.Put(direction);
            break;
        case protocol::kPipeTypeBulk:
            text.Put("Bulk");
            text.Put(direction);
            break;
        case protocol::kPipeTypeInterrupt:
            text.Put("Interrupt");
            break;
        default:
            text.Put("unknown");
            break;
    }
    text.Put(" (");
    // The address is shown as two hex digits, for example 0x81 as "81".
    text.Put(kHexDigits[endpointAddress >> 4]);
    text.Put(kHexDigits[endpointAddress & 0xF]);
    text.Put("H)");
    // The inner CharSink wrote straight into the reserved room, so committing its end pointer
    // gives the outer sink the final length.
    sink.Commit(text.at);
}

template <typename Sink>
void PutSetupBytes(Sink& sink, std::string_view marker, std::span<const std::uint8_t, 8> bytes) {
    // The marker goes on both sides of the eight bytes.
    sink.Put(marker);
    PutListHex(sink, bytes);
    sink.Put(marker);
}

template <typename Sink>
void PutDirection(Sink& sink, std::uint16_t flags) {
    const bool in = (flags & protocol::RECORD_DIR_IN) != 0;
    const bool outward = (flags & protocol::RECORD_DIR_OUT) != 0;
    // With neither direction bit set, not even the leading space is written.
    if (!in && !outward) return;
    sink.Put(' ');
    const bool request = (flags & protocol::RECORD_REQUEST) != 0;
    const bool completion = (flags & protocol::RECORD_COMPLETION) != 0;
    // A record that claims both directions reads as IN, the bit the driver tests first.
    if (in) {
        // When neither the request nor the completion bit is set, only the space is left.
        if (request)
            sink.Put(kDataInRequestText);
        else if (completion)
            sink.Put(kDataInCompletionText);
        return;
    }
    if (request)
        sink.Put(kDataOutRequestText);
    else if (completion)
        sink.Put(kDataOutCompletionText);
}

template <typename Sink>
void PutListHex(Sink& sink, std::span<const std::uint8_t> data) {
    // Room is reserved for three characters per byte: two hex digits and a separator.
    sink.Commit(common::WriteHexBytes(sink.Room(3 * data.size()), data, ':', '-'));
}

// These templates are defined in this file, so each one is instantiated explicitly for every sink
// type the other files use.
#define TENREC_CELL_PIECES_FOR(Sink)                                                        \
    template void PutDecimal(Sink&, std::uint64_t);                                         \
    template void PutPacketLabel(Sink&, std::uint16_t, std::uint32_t);                      \
    template void PutPaddedNumber(Sink&, std::uint32_t);                                    \
    template void PutRequestCompletion(Sink&, std::uint16_t);                               \
    template void PutTimeText(Sink&, std::uint64_t, const ListTextContext&);                \
    template void PutUrbFunction(Sink&, std::uint32_t);                                     \
    template void PutUrbStatus(Sink&, std::uint32_t, bool);                                 \
    template void PutEndpoint(Sink&, std::uint16_t, std::uint8_t, std::uint8_t);            \
    template void PutSetupBytes(Sink&, std::string_view, std::span<const std::uint8_t, 8>); \
    template void PutDirection(Sink&, std::uint16_t);                                       \
    template void PutListHex(Sink&, std::span<const std::uint8_t>);
// The same set is instantiated for the fixed-buffer sink and the string sink.
TENREC_CELL_PIECES_FOR(CharSink)
TENREC_CELL_PIECES_FOR(StringSink)
#undef TENREC_CELL_PIECES_FOR

void AppendDecimal(std::string& out, std::uint64_t value) {
    // Each Append function appends through a StringSink at the end of `out`, keeping whatever text
    // was already there.
    StringSink sink(out);
    PutDecimal(sink, value);
}

void AppendPacketLabel(std::string& out, std::uint16_t flags, std::uint32_t labelNumber) {
    StringSink sink(out);
    PutPacketLabel(sink, flags, labelNumber);
}

void AppendPaddedNumber(std::string& out, std::uint32_t value) {
    StringSink sink(out);
    PutPaddedNumber(sink, value);
}

void AppendRequestCompletion(std::string& out, std::uint16_t flags) {
    StringSink sink(out);
    PutRequestCompletion(sink, flags);
}

void AppendTimeText(std::string& out, std::uint64_t timeStamp, const ListTextContext& context) {
    StringSink sink(out);
    PutTimeText(sink, timeStamp, context);
}

void AppendUrbFunction(std::string& out, std::uint32_t function) {
    StringSink sink(out);
    PutUrbFunction(sink, function);
}

void AppendUrbStatus(std::string& out, std::uint32_t status, bool errorMarker) {
    StringSink sink(out);
    PutUrbStatus(sink, status, errorMarker);
}

void AppendEndpoint(std::string& out, std::uint16_t flags, std::uint8_t endpointAddress,
                    std::uint8_t pipeType) {
    StringSink sink(out);
    PutEndpoint(sink, flags, endpointAddress, pipeType);
}

void AppendSetupBytes(std::string& out, std::string_view marker, std::span<const std::uint8_t, 8> bytes) {
    StringSink sink(out);
    PutSetupBytes(sink, marker, bytes);
}

void AppendDirection(std::string& out, std::uint16_t flags) {
    StringSink sink(out);
    PutDirection(sink, flags);
}

void AppendListHex(std::string& out, std::span<const std::uint8_t> data) {
    StringSink sink(out);
    PutListHex(sink, data);
}

// Completion records always show the setup packet. Request records show it only when
// context.setupOnRequest is set, and records with neither bit never do.
bool ShowsSetupPacket(std::uint16_t flags, const ListTextContext& context) noexcept {
    if ((flags & protocol::RECORD_COMPLETION) != 0) return true;
    return (flags & protocol::RECORD_REQUEST) != 0 && context.setupOnRequest;
}

}  // namespace tenrec::packet_list
