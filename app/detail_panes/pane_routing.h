#pragma once
// Which tabs of the information pane a selected record shows, and what the CBW/CSW grid does.
#include "app/decode/interface_codes.h"
#include "app/decode/record_view.h"
#include "app/decode/urb_layout.h"

namespace tenrec::detail_panes {

enum class CbwCswAction : std::uint8_t {
    Hide,  // not a Bulk-Only device: the tab is hidden
    Fill,  // the record looks like a CBW or CSW: the grid is rebuilt from it
    Grey,  // any other record: the last content stays, greyed
};

struct PaneRoute {
    bool show = false;    // false: the record is not valid and no pane changes
    bool isoTab = false;  // the record is an isochronous transfer
    CbwCswAction cbwCsw = CbwCswAction::Hide;
};

/// Looks at the record alone: a CBW need not be a request, nor a CSW a completion.
[[nodiscard]] PaneRoute RoutePacket(const decode::RecordView& record, decode::InterfaceCodes device,
                                    decode::UrbLayout layout) noexcept;

}  // namespace tenrec::detail_panes
