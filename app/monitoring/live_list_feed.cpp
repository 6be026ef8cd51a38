#include "app/monitoring/live_list_feed.h"

#include "app/decode/record_view.h"

namespace tenrec::monitoring {

void LiveListFeed::Reset(const packet_list::ListTextContext& context) noexcept {
    m_context = context;
    m_ring.Reset();
}

void LiveListFeed::OnRecord(std::span<const std::uint8_t> record) {
    const auto view = decode::RecordView::FromBytes(record);
    if (!view) return;
    static_cast<void>(packet_list::AddLiveSummary(m_ring, m_monitoringRunning, *view, m_context));
}

}  // namespace tenrec::monitoring
