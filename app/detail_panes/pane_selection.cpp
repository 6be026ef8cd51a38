/*
 * Replays selections one at a time into PanesContent. The constructor builds the monitor grid
 * once, and Select copies each record, routes it and rebuilds the URB grid and, as routed, the
 * CBW/CSW grid. IsoRows later reads the ISO list from the stored copy. The CaptureInfo is held by
 * reference, so it must outlive the PaneSelection.
 */
#include "app/detail_panes/pane_selection.h"

#include <algorithm>

#include "app/detail_panes/iso_packet_list.h"
#include "app/detail_panes/monitor_info.h"
#include "app/detail_panes/pane_inputs.h"
#include "app/detail_panes/pane_routing.h"
#include "app/detail_panes/urb_info.h"

namespace tenrec::detail_panes {

PaneSelection::PaneSelection(const document::CaptureInfo& info) : m_info(info) {
    m_content.monitorInfo = BuildMonitorInfo(info);
}

bool PaneSelection::Select(std::span<const std::uint8_t> record, std::uint32_t listIndex,
                           std::uint32_t packetNumber, const SenseLookup& senseLookup) {
    if (record.empty()) return false;
    // Keeps the larger of the data limit plus header allowance and the capture's maxRecordSize, so
    // a record is cut below neither.
    const std::size_t limit =
        std::max<std::size_t>(RecordCopyLimit(m_info.settings.Monitor.DataLogSize), m_info.maxRecordSize);
    auto copy = std::make_shared<const RecordCopy>(record, limit);
    // Returns before m_content is touched, so a record too short for a header leaves the earlier
    // selection shown.
    if (!copy->View()) return false;
    const decode::RecordView& view = *copy->View();
    const decode::UrbLayout layout = LayoutOf(m_info);
    const PaneRoute route = RoutePacket(view, DeviceOf(m_info), layout);
    if (!route.show) return false;

    m_content.urbInfo = BuildUrbInfo(view, packetNumber, UrbInfoOptionsOf(m_info));
    m_content.isoShown = route.isoTab;
    switch (route.cbwCsw) {
        case CbwCswAction::Hide:
            m_content.cbwCswState = CbwCswState::Hidden;
            break;
        case CbwCswAction::Fill:
            m_content.cbwCswState = CbwCswState::Filled;
            m_content.cbwCsw = BuildCbwCswInfo(view, packetNumber, SenseDataSearchOf(m_info), senseLookup);
            break;
        case CbwCswAction::Grey:
            m_content.cbwCswState = CbwCswState::Greyed;
            GreyAll(m_content.cbwCsw);
            break;
    }
    // The copy's view points into the copy's own bytes, so this shared pointer keeps the shown
    // record readable whatever happens to the file mapping.
    m_content.record = std::move(copy);
    m_content.listIndex = listIndex;
    m_content.packetNumber = packetNumber;
    return true;
}

std::vector<std::vector<std::string>> IsoRows(const PanesContent& content,
                                              const document::CaptureInfo& info) {
    std::vector<std::vector<std::string>> rows;
    // Yields no rows when the tab is hidden or no valid record has been selected yet.
    if (!content.isoShown || !content.record || !content.record->View()) return rows;
    const decode::RecordView& view = *content.record->View();
    const decode::UrbLayout layout = LayoutOf(info);
    const std::uint32_t count = IsoRowCount(view, layout);
    rows.reserve(count);
    for (std::uint32_t row = 0; row < count; ++row) {
        std::vector<std::string>& cells = rows.emplace_back();
        cells.reserve(kIsoColumnCount);
        for (std::size_t column = 0; column < kIsoColumnCount; ++column) {
            cells.push_back(IsoCellText(view, layout, row, column));
        }
    }
    return rows;
}

}  // namespace tenrec::detail_panes
