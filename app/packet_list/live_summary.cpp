/*
 * Builds the fixed-size LiveSummary the live ring stores for each record. It copies the header
 * fields, reads the URB function and status through the context's layout, and keeps the setup
 * bytes and a prefix of the data, so the live list can draw a row once the record is gone.
 */
#include "app/packet_list/live_summary.h"

#include <algorithm>

#include "app/decode/setup_packet.h"
#include "app/packet_list/cell_pieces.h"
#include "app/packet_list/record_cells.h"
#include "protocol/capture_record.h"

namespace tenrec::packet_list {

LiveSummary BuildLiveSummary(const decode::RecordView& record, std::uint32_t summaryNo,
                             const ListTextContext& context) noexcept {
    const protocol::PacketHeader& header = record.Header();
    const decode::UrbView urb = record.Urb(context.layout);
    LiveSummary summary{};
    summary.Flags = header.Flags;
    summary.SummaryNo = summaryNo;
    summary.SequenceNo = header.SequenceNo;
    summary.EndpointAddress = header.EndpointAddress;
    summary.PipeType = header.PipeType;
    summary.ConfigValue = header.ConfigValue;
    summary.UrbFunction = urb.Function().value_or(0);
    summary.UrbStatus = urb.Get<decode::UrbField::Status>().value_or(0);
    summary.TimeStamp = header.TimeStamp;
    // Setup bytes are built only when this row will show them; otherwise they stay zero from the
    // value-initialised summary.
    if ((header.Flags & protocol::RECORD_SETUP) != 0 && ShowsSetupPacket(header.Flags, context)) {
        summary.SetupBytes =
            decode::BuildSetupPacket(record, context.layout, context.inferSetupPacket).packet.bytes;
    }
    summary.TransferBufferLength = header.TransferBufferLength;
    const protocol::ByteSpan data = record.Data();
    // The smallest of the three limits is kept. DataLength 100 with 40 bytes present keeps 32, and
    // DataLength 10 keeps 10, so the count always fits KeptDataLength's uint8_t.
    const std::size_t kept = std::min<std::size_t>({header.DataLength, data.size(), kLiveKeptDataBytes});
    summary.KeptDataLength = static_cast<std::uint8_t>(kept);
    std::copy_n(data.begin(), kept, summary.KeptData.begin());
    return summary;
}

}  // namespace tenrec::packet_list
