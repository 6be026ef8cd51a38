#include "app/packet_list/record_cells.h"

#include <algorithm>

#include "app/decode/setup_packet.h"
#include "app/packet_list/cell_pieces.h"
#include "protocol/capture_record.h"

namespace tenrec::packet_list {
namespace {

using protocol::RECORD_COMPLETION;
using protocol::RECORD_REQUEST;
using protocol::RECORD_VALID;

// Below this a record holds too little of its URB to decode.
constexpr std::uint32_t kDecodableRecordSize = 68;

bool IsDecodable(const decode::RecordView& record) noexcept {
    const std::uint16_t flags = record.Flags();
    return (flags & RECORD_VALID) != 0 && (flags & (RECORD_REQUEST | RECORD_COMPLETION)) != 0 &&
           record.Header().RecordSize >= kDecodableRecordSize;
}

void AppendFunction(std::string& out, const decode::RecordView& record, const ListTextContext& context) {
    if (!IsDecodable(record)) return;
    const auto function = record.Urb(context.layout).Function();
    if (!function) return;
    AppendUrbFunction(out, *function);
}

void AppendStatus(std::string& out, const decode::RecordView& record, const ListTextContext& context) {
    if (!IsDecodable(record) || (record.Flags() & RECORD_COMPLETION) == 0) return;
    const auto status = record.Urb(context.layout).Get<decode::UrbField::Status>();
    if (!status) return;
    AppendUrbStatus(out, *status, true);
}

void AppendSetup(std::string& out, const decode::RecordView& record, const ListTextContext& context) {
    if (!ShowsSetupPacket(record.Flags(), context)) return;
    const decode::BuiltSetupPacket built =
        decode::BuildSetupPacket(record, context.layout, context.inferSetupPacket);
    switch (built.source) {
        case decode::SetupPacketSource::None:
            return;
        case decode::SetupPacketSource::Inferred:
            AppendSetupBytes(out, kInferredMarker, built.packet.bytes);
            return;
        case decode::SetupPacketSource::FromUrb:
            AppendSetupBytes(out, kPlainMarker, built.packet.bytes);
            return;
    }
}

void AppendData(std::string& out, const decode::RecordView& record, std::size_t dataLimit) {
    if (record.Header().DataLength == 0) return;
    const protocol::ByteSpan data = record.Data();
    AppendListHex(out, data.first(std::min(data.size(), dataLimit)));
}

}  // namespace

void AppendRecordCell(std::string& out, ListColumn column, const decode::RecordView& record,
                      std::uint32_t labelNumber, const ListTextContext& context, std::size_t dataLimit) {
    const protocol::PacketHeader& header = record.Header();
    switch (column) {
        case ListColumn::Packet:
            AppendPacketLabel(out, header.Flags, labelNumber);
            return;
        case ListColumn::SeqNo:
            AppendPaddedNumber(out, header.SequenceNo);
            return;
        case ListColumn::ReqComp:
            AppendRequestCompletion(out, header.Flags);
            return;
        case ListColumn::Time:
            AppendTimeText(out, header.TimeStamp, context);
            return;
        case ListColumn::UrbFunction:
            AppendFunction(out, record, context);
            return;
        case ListColumn::UrbStatus:
            AppendStatus(out, record, context);
            return;
        case ListColumn::Endpoint:
            AppendEndpoint(out, header.Flags, header.EndpointAddress, header.PipeType);
            return;
        case ListColumn::SetupPkt:
            AppendSetup(out, record, context);
            return;
        case ListColumn::XferInOut:
            AppendDirection(out, header.Flags);
            return;
        case ListColumn::XferCount:
            AppendPaddedNumber(out, header.TransferBufferLength);
            return;
        case ListColumn::XferData:
            AppendData(out, record, dataLimit);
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
