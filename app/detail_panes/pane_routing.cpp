/*
 * Decides per record which pane tabs change. An invalid record changes nothing, and an isochronous
 * transfer shows the ISO tab. On a Bulk-Only device, a bulk or interrupt transfer whose data has
 * the size and tag of a CBW or CSW fills the CBW/CSW grid, while any other record greys it.
 */
#include "app/detail_panes/pane_routing.h"

#include <cstring>

#include "app/decode/bulk_only.h"
#include "app/decode/urb_function_codes.h"
#include "protocol/capture_record.h"

namespace tenrec::detail_panes {

namespace {

bool StartsWith(protocol::ByteSpan data, const char* tag) noexcept {
    // Compares exactly four bytes, and a span shorter than four never matches.
    return data.size() >= 4 && std::memcmp(data.data(), tag, 4) == 0;
}

bool LooksLikeWrapper(const decode::RecordView& record) noexcept {
    const protocol::PacketHeader& h = record.Header();
    if (h.DataOffset == 0) return false;
    const protocol::ByteSpan data = record.Data();
    // The header's data length, the URB's buffer length and the copied data must all equal the
    // wrapper size, so a record cut short by the copy limit is never taken as a wrapper.
    if (h.DataLength == decode::kCbwSize && h.TransferBufferLength == decode::kCbwSize) {
        return data.size() == decode::kCbwSize && StartsWith(data, "USBC");
    }
    if (h.DataLength == decode::kCswSize && h.TransferBufferLength == decode::kCswSize) {
        // A block of CSW size is also accepted when it carries the CBW tag.
        return data.size() == decode::kCswSize && (StartsWith(data, "USBS") || StartsWith(data, "USBC"));
    }
    return false;
}

}  // namespace

PaneRoute RoutePacket(const decode::RecordView& record, decode::InterfaceCodes device,
                      decode::UrbLayout layout) noexcept {
    PaneRoute route;
    if (!record.HasFlags(protocol::RECORD_VALID)) return route;
    route.show = true;
    const std::optional<std::uint16_t> function = record.Urb(layout).Function();
    route.isoTab = function == decode::URB_FUNCTION_ISOCH_TRANSFER;
    if (!decode::IsBulkOnlyDevice(device)) return route;
    route.cbwCsw = function == decode::URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER && LooksLikeWrapper(record)
                       ? CbwCswAction::Fill
                       : CbwCswAction::Grey;
    return route;
}

}  // namespace tenrec::detail_panes
