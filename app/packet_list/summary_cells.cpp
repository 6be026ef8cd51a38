/*
 * Produces the live list's cell texts from a LiveSummary instead of a record, using the
 * string-appending pieces so the two lists agree. Rows without RECORD_VALID are blank in every
 * column. Function and status follow the same request and completion gates as the record path, but
 * the status has no error marker. The setup and data cells use only the bytes BuildLiveSummary
 * kept.
 */
#include "app/packet_list/summary_cells.h"

#include <span>

#include "app/packet_list/cell_pieces.h"
#include "protocol/capture_record.h"

namespace tenrec::packet_list {
namespace {

using protocol::RECORD_COMPLETION;
using protocol::RECORD_REQUEST;
using protocol::RECORD_SETUP;
using protocol::RECORD_SETUP_DERIVED;
using protocol::RECORD_VALID;

// Works from the flags alone. RECORD_SETUP_DERIVED marks inferred bytes, which are shown with "*"
// and only when inference is on; other stored bytes get a blank marker.
void AppendSetup(std::string& out, const LiveSummary& summary, const ListTextContext& context) {
    const std::uint16_t flags = summary.Flags;
    if ((flags & RECORD_SETUP) == 0 || !ShowsSetupPacket(flags, context)) return;
    const bool derived = (flags & RECORD_SETUP_DERIVED) != 0;
    if (derived && !context.inferSetupPacket) return;
    const std::array<std::uint8_t, 8> bytes = summary.SetupBytes;
    AppendSetupBytes(out, derived ? kInferredMarker : kPlainMarker, bytes);
}

}  // namespace

void AppendSummaryCell(std::string& out, ListColumn column, const LiveSummary& summary,
                       std::uint32_t labelNumber, const ListTextContext& context) {
    const std::uint16_t flags = summary.Flags;
    if ((flags & RECORD_VALID) == 0) return;
    switch (column) {
        case ListColumn::Packet:
            AppendPacketLabel(out, flags, labelNumber);
            return;
        case ListColumn::SeqNo:
            AppendPaddedNumber(out, summary.SequenceNo);
            return;
        case ListColumn::ReqComp:
            AppendRequestCompletion(out, flags);
            return;
        case ListColumn::Time:
            AppendTimeText(out, summary.TimeStamp, context);
            return;
        case ListColumn::UrbFunction:
            if ((flags & (RECORD_REQUEST | RECORD_COMPLETION)) == 0) return;
            AppendUrbFunction(out, summary.UrbFunction);
            return;
        case ListColumn::UrbStatus:
            if ((flags & RECORD_COMPLETION) == 0) return;
            // Passing false omits the "*" or " " prefix, so a live row's status cell never gets
            // RowMarks' red error colour.
            AppendUrbStatus(out, summary.UrbStatus, false);
            return;
        case ListColumn::Endpoint:
            AppendEndpoint(out, flags, summary.EndpointAddress, summary.PipeType);
            return;
        case ListColumn::SetupPkt:
            AppendSetup(out, summary, context);
            return;
        case ListColumn::XferInOut:
            AppendDirection(out, flags);
            return;
        case ListColumn::XferCount:
            AppendPaddedNumber(out, summary.TransferBufferLength);
            return;
        case ListColumn::XferData: {
            // A zero transfer length blanks the cell even when bytes were kept. The value n clamps
            // KeptDataLength to the array's 32 bytes, so the span never runs past it.
            if (summary.TransferBufferLength == 0 || summary.KeptDataLength == 0) return;
            const std::array<std::uint8_t, kLiveKeptDataBytes> kept = summary.KeptData;
            const std::size_t n = summary.KeptDataLength < kept.size() ? summary.KeptDataLength : kept.size();
            AppendListHex(out, std::span<const std::uint8_t>(kept).first(n));
            return;
        }
        case ListColumn::Comment:
            return;
    }
}

std::string SummaryCellText(ListColumn column, const LiveSummary& summary, std::uint32_t labelNumber,
                            const ListTextContext& context) {
    std::string text;
    AppendSummaryCell(text, column, summary, labelNumber, context);
    return text;
}

}  // namespace tenrec::packet_list
