/*
 * Counts every record the reader thread hands over and adds a summary of each decodable one to the
 * live ring; Reset restarts both between runs.
 */
#include "app/monitoring/live_list_feed.h"

#include "app/decode/record_view.h"

namespace tenrec::monitoring {

void LiveListFeed::Reset(const packet_list::ListTextContext& context) noexcept {
    m_context = context;
    m_ring.Reset();
    m_records.store(0, std::memory_order_relaxed);
    m_bytes.store(0, std::memory_order_relaxed);
}

void LiveListFeed::OnRecord(std::span<const std::uint8_t> record) {
    m_records.store(m_records.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    m_bytes.store(m_bytes.load(std::memory_order_relaxed) + record.size(), std::memory_order_relaxed);
    const auto view = decode::RecordView::FromBytes(record);
    // A record that does not parse as a RecordView is still counted but is not listed.
    if (!view) return;
    static_cast<void>(packet_list::AddLiveSummary(m_ring, m_monitoringRunning, *view, m_context));
}

}  // namespace tenrec::monitoring
