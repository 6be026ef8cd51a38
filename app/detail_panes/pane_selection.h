#pragma once
// What the detail panes hold after a series of selections, without widgets: the same steps the
// window takes at each selected packet, for tools that print what a user would see. A greyed
// CBW/CSW grid keeps what an earlier selection filled, so the result depends on the series.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/detail_panes/cbw_csw_info.h"
#include "app/detail_panes/property_tree.h"
#include "app/detail_panes/record_copy.h"
#include "app/document/capture_info.h"

namespace tenrec::detail_panes {

enum class CbwCswState : std::uint8_t {
    Hidden,  // the tab is not shown
    Filled,  // built from the shown record
    Greyed,  // an earlier CBW or CSW (or nothing), greyed
};

/// The panes' content after a view reset and the selections since.
struct PanesContent {
    /// The packet the URB, dumps and lists show; null until a valid record was selected.
    std::shared_ptr<const RecordCopy> record;
    std::uint32_t listIndex = 0;
    std::uint32_t packetNumber = 0;
    PropertyTree urbInfo;
    CbwCswState cbwCswState = CbwCswState::Hidden;
    PropertyTree cbwCsw;  // kept while hidden; shown greyed by a later record
    bool isoShown = false;
    PropertyTree monitorInfo;
};

class PaneSelection {
public:
    /// The state of a view reset that shows the capture `info` (its monitor information built).
    explicit PaneSelection(const document::CaptureInfo& info);

    /// A selected packet; false, with nothing changed, for a record the panes ignore (too short
    /// for a header or not valid). `senseLookup` serves a REQUEST SENSE of a CBW.
    bool Select(std::span<const std::uint8_t> record, std::uint32_t listIndex, std::uint32_t packetNumber,
                const SenseLookup& senseLookup);

    [[nodiscard]] const PanesContent& Content() const noexcept { return m_content; }

private:
    const document::CaptureInfo& m_info;
    PanesContent m_content;
};

/// The rows of the "ISO Packet Info" list of `content` (none when the tab is hidden): each the
/// cell texts of its columns.
[[nodiscard]] std::vector<std::vector<std::string>> IsoRows(const PanesContent& content,
                                                            const document::CaptureInfo& info);

}  // namespace tenrec::detail_panes
