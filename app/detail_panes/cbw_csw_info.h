#pragma once
// The "CBW/CSW Info" grid of a Bulk-Only command block or status block: the wrapper's fields,
// the SCSI command decoded and, for a REQUEST SENSE, the sense data that came back.
#include <cstdint>
#include <functional>

#include "app/decode/record_view.h"
#include "app/detail_panes/property_tree.h"
#include "app/document/cbw_walk.h"

namespace tenrec::detail_panes {

/// Looks up the sense data after the selected CBW, given the allocation length.
using SenseLookup = std::function<document::SenseResult(std::uint32_t maxLength)>;

/// Groups "Packet Info" and then "CBW" (with "REQUEST SENSE INFO" when found) or "CSW".
/// `senseLookup` is called only for a REQUEST SENSE with a data stage in, with
/// `senseDataSearch` on.
[[nodiscard]] PropertyTree BuildCbwCswInfo(const decode::RecordView& record, std::uint32_t packetNumber,
                                           bool senseDataSearch, const SenseLookup& senseLookup);

}  // namespace tenrec::detail_panes
