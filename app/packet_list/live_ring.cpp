#include "app/packet_list/live_ring.h"

namespace tenrec::packet_list {

std::optional<LiveSummary> LiveRingSnapshot::Row(std::uint32_t row) const noexcept {
    if (fillCount == 0 || fillCount > kLiveRingSlots) return std::nullopt;
    return entries[(row + position) % fillCount];
}

void LiveRing::Reset() noexcept {
    m_slots = {};
    m_counters.summaryCount.store(0, std::memory_order_release);
    m_counters.writePosition.store(0, std::memory_order_release);
    m_counters.fillCount.store(0, std::memory_order_release);
}

std::uint32_t LiveRing::Add(const decode::RecordView& record, const ListTextContext& context) noexcept {
    // Only this thread moves the counters, so relaxed loads of our own values suffice.
    const std::uint32_t count = m_counters.summaryCount.load(std::memory_order_relaxed);
    std::uint32_t position = m_counters.writePosition.load(std::memory_order_relaxed);
    if (position >= kLiveRingSlots) position = 0;
    m_slots[position] = BuildLiveSummary(record, count, context);

    m_counters.summaryCount.store(count + 1, std::memory_order_release);
    m_counters.writePosition.store(position + 1 == kLiveRingSlots ? 0 : position + 1,
                                   std::memory_order_release);
    std::uint32_t fill = m_counters.fillCount.load(std::memory_order_relaxed);
    if (fill < kLiveRingSlots) ++fill;
    m_counters.fillCount.store(fill, std::memory_order_release);
    return fill;
}

std::optional<LiveSummary> LiveRing::Slot(std::uint32_t slot) const noexcept {
    if (slot >= kLiveRingSlots) return std::nullopt;
    return m_slots[slot];
}

void LiveRing::TakeSnapshot(LiveRingSnapshot& snapshot) const noexcept {
    snapshot.position = WritePosition();
    snapshot.fillCount = FillCount();
    snapshot.entries = m_slots;
}

std::uint32_t AddLiveSummary(LiveRing& ring, const std::atomic<bool>& monitoringRunning,
                             const decode::RecordView& record, const ListTextContext& context) noexcept {
    if (!monitoringRunning.load(std::memory_order_acquire)) return ring.FillCount();
    return ring.Add(record, context);
}

}  // namespace tenrec::packet_list
