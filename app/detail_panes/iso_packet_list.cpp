/*
 * Supplies the ISO packet list's row count and cell texts. Descriptors are read through the
 * record's UrbView in the given layout, so no cell reads past the URB copy.
 */
#include "app/detail_panes/iso_packet_list.h"

#include <algorithm>
#include <optional>

#include "app/decode/urb_names.h"
#include "app/detail_panes/pane_text.h"

namespace tenrec::detail_panes {

std::uint32_t IsoRowCount(const decode::RecordView& record, decode::UrbLayout layout) noexcept {
    const decode::UrbView urb = record.Urb(layout);
    const std::optional<std::uint32_t> claimed = urb.Get<decode::UrbField::NumberOfPackets>();
    if (!claimed) return 0;
    // NumberOfPackets may claim more descriptors than the copy holds, so the smaller count wins. A
    // copy too short for the field shows no rows.
    return std::min(*claimed, urb.IsoPacketsHeld());
}

std::string IsoCellText(const decode::RecordView& record, decode::UrbLayout layout, std::uint32_t row,
                        std::size_t column) {
    const std::optional<decode::IsoPacketDescriptor> d = record.Urb(layout).IsoPacket(row);
    // A descriptor beyond the copy empties every column, including the row number.
    if (!d) return {};
    switch (column) {
        case 0:
            return Format("%u", row);
        case 1:
            return Format("0x%X", d->offset);
        case 2:
            return Format("%u", d->length);
        case 3:
            // Status zero is written as "0 " with a trailing blank; any other status as eight hex
            // digits.
            return d->status == 0 ? std::string("0 ") : Format("0x%08X", d->status);
        case 4: {
            const std::string_view name = decode::UsbdStatusName(d->status);
            // The fallback names of unnamed codes stand without the leading blank.
            return decode::IsNamedUsbdStatus(d->status) ? " " + std::string(name) : std::string(name);
        }
        default:
            return {};
    }
}

}  // namespace tenrec::detail_panes
