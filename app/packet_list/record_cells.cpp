/*
 * Produces the cell texts of a file row straight from its capture record. AppendRecordCell picks
 * the column and writes through a StringSink. Header-only columns go to the shared pieces of
 * cell_pieces.h, while function, status, setup and data read further into the record through the
 * four Put templates here. Those templates are instantiated for both CharSink and StringSink, so a
 * line built in one buffer uses the same texts as the list.
 */
#include "app/packet_list/record_cells.h"

#include <algorithm>

#include "app/decode/setup_packet.h"
#include "protocol/capture_record.h"

namespace tenrec::packet_list {
namespace {

using protocol::RECORD_COMPLETION;
using protocol::RECORD_REQUEST;
using protocol::RECORD_VALID;

// Below this a record holds too little of its URB to decode.
constexpr std::uint32_t kDecodableRecordSize = 68;

// A record is decoded only when it is valid, is a request or completion, and holds at least 68
// bytes; any other record gets empty function and status cells.
bool IsDecodable(const decode::RecordView& record) noexcept {
    const std::uint16_t flags = record.Flags();
    return (flags & RECORD_VALID) != 0 && (flags & (RECORD_REQUEST | RECORD_COMPLETION)) != 0 &&
           record.Header().RecordSize >= kDecodableRecordSize;
}

}  // namespace

template <typename Sink>
void PutRecordFunction(Sink& sink, const decode::RecordView& record, const ListTextContext& context) {
    if (!IsDecodable(record)) return;
    const auto function = record.Urb(context.layout).Function();
    // A URB copy without the function field leaves the cell empty, whereas BuildLiveSummary stores
    // zero for it.
    if (!function) return;
    PutUrbFunction(sink, *function);
}

template <typename Sink>
void PutRecordStatus(Sink& sink, const decode::RecordView& record, const ListTextContext& context) {
    // Status is shown on completions only. Passing true makes PutUrbStatus write the "*" or " "
    // marker, and RowMarks::ColoursOf reads that "*" to colour the cell red.
    if (!IsDecodable(record) || (record.Flags() & RECORD_COMPLETION) == 0) return;
    const auto status = record.Urb(context.layout).Get<decode::UrbField::Status>();
    if (!status) return;
    PutUrbStatus(sink, *status, true);
}

template <typename Sink>
void PutRecordSetup(Sink& sink, const decode::RecordView& record, const ListTextContext& context) {
    if (!ShowsSetupPacket(record.Flags(), context)) return;
    const decode::BuiltSetupPacket built =
        decode::BuildSetupPacket(record, context.layout, context.inferSetupPacket);
    // Inferred bytes get "*" and bytes from the URB get a blank, so both forms start with one
    // marker character; None leaves the cell empty.
    switch (built.source) {
        case decode::SetupPacketSource::None:
            return;
        case decode::SetupPacketSource::Inferred:
            PutSetupBytes(sink, kInferredMarker, built.packet.bytes);
            return;
        case decode::SetupPacketSource::FromUrb:
            PutSetupBytes(sink, kPlainMarker, built.packet.bytes);
            return;
    }
}

template <typename Sink>
void PutRecordData(Sink& sink, const decode::RecordView& record, std::size_t dataLimit) {
    // A zero DataLength blanks the cell even if Data() has bytes. Otherwise at most dataLimit
    // bytes are shown at 3 characters each, which RecordCellCapacity allows for.
    if (record.Header().DataLength == 0) return;
    const protocol::ByteSpan data = record.Data();
    PutListHex(sink, data.first(std::min(data.size(), dataLimit)));
}

// Explicit instantiations for both sinks let the template bodies stay in this file.
#define TENREC_RECORD_CELLS_FOR(Sink)                                                          \
    template void PutRecordFunction(Sink&, const decode::RecordView&, const ListTextContext&); \
    template void PutRecordStatus(Sink&, const decode::RecordView&, const ListTextContext&);   \
    template void PutRecordSetup(Sink&, const decode::RecordView&, const ListTextContext&);    \
    template void PutRecordData(Sink&, const decode::RecordView&, std::size_t);
TENREC_RECORD_CELLS_FOR(CharSink)
TENREC_RECORD_CELLS_FOR(StringSink)
#undef TENREC_RECORD_CELLS_FOR

void AppendRecordCell(std::string& out, ListColumn column, const decode::RecordView& record,
                      std::uint32_t labelNumber, const ListTextContext& context, std::size_t dataLimit) {
    const protocol::PacketHeader& header = record.Header();
    // Every column appends to out through the sink, so text already in out is kept.
    StringSink sink(out);
    switch (column) {
        case ListColumn::Packet:
            PutPacketLabel(sink, header.Flags, labelNumber);
            return;
        case ListColumn::SeqNo:
            PutPaddedNumber(sink, header.SequenceNo);
            return;
        case ListColumn::ReqComp:
            PutRequestCompletion(sink, header.Flags);
            return;
        case ListColumn::Time:
            PutTimeText(sink, header.TimeStamp, context);
            return;
        case ListColumn::UrbFunction:
            PutRecordFunction(sink, record, context);
            return;
        case ListColumn::UrbStatus:
            PutRecordStatus(sink, record, context);
            return;
        case ListColumn::Endpoint:
            PutEndpoint(sink, header.Flags, header.EndpointAddress, header.PipeType);
            return;
        case ListColumn::SetupPkt:
            PutRecordSetup(sink, record, context);
            return;
        case ListColumn::XferInOut:
            PutDirection(sink, header.Flags);
            return;
        case ListColumn::XferCount:
            PutPaddedNumber(sink, header.TransferBufferLength);
            return;
        case ListColumn::XferData:
            PutRecordData(sink, record, dataLimit);
            return;
        case ListColumn::Comment:
            return;
    }
}

std::string RecordCellText(ListColumn column, const decode::RecordView& record, std::uint32_t labelNumber,
                           const ListTextContext& context) {
    std::string text;
    AppendRecordCell(text, column, record, labelNumber, context);
    return text;
}

}  // namespace tenrec::packet_list
