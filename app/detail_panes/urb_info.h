#pragma once
// The "URB Info" grid of a selected packet: its identity and time, every URB field its
// function defines, and the setup packet it stands for.
#include <cstdint>

#include "app/decode/interface_codes.h"
#include "app/decode/record_view.h"
#include "app/decode/urb_layout.h"
#include "app/detail_panes/property_tree.h"

namespace tenrec::detail_panes {

struct UrbInfoOptions {
    decode::UrbLayout layout = decode::UrbLayout::Bits64;
    bool inferSetupPacket = true;
    bool setupOnRequest = true;
    decode::InterfaceCodes device;  // picks mass-storage request names
};

/// Groups "Packet" and "URB". A field that lies beyond the record's URB copy shows an empty,
/// greyed value; nothing is read past the record.
[[nodiscard]] PropertyTree BuildUrbInfo(const decode::RecordView& record, std::uint32_t packetNumber,
                                        const UrbInfoOptions& options);

/// "Request Packet", "Complete Packet" or "unknown" by the record's flags.
[[nodiscard]] const char* RequestOrCompleteText(std::uint16_t flags) noexcept;

}  // namespace tenrec::detail_panes
