#include "app/packet_list/live_ring.h"

#include <cstring>

namespace tenrec::packet_list {

std::optional<LiveSummary> LiveRingSnapshot::Row(std::uint32_t row) const noexcept {
    if (fillCount == 0 || fillCount > kLiveRingSlots) return std::nullopt;
    return entries[(row + position) % fillCount];
}

namespace {

// A reader gives up on a slot the writer keeps rewriting after this many tries.
constexpr int kSlotReadTries = 64;

}  // namespace

void LiveRing::SlotCell::Store(const LiveSummary& summary) noexcept {
    std::array<std::uint64_t, kWords> raw{};
    std::memcpy(raw.data(), &summary, sizeof summary);
    const std::uint32_t start = sequence.load(std::memory_order_relaxed);
    sequence.store(start + 1, std::memory_order_relaxed);
    // Release stores and acquire loads on the words instead of fences (which ThreadSanitizer
    // cannot follow): a reader that sees a new word also sees the odd sequence before it.
    for (std::size_t i = 0; i < kWords; ++i) words[i].store(raw[i], std::memory_order_release);
    sequence.store(start + 2, std::memory_order_release);
}

std::optional<LiveSummary> LiveRing::SlotCell::Load() const noexcept {
    for (int attempt = 0; attempt < kSlotReadTries; ++attempt) {
        const std::uint32_t before = sequence.load(std::memory_order_acquire);
        if ((before & 1) != 0) continue;
        std::array<std::uint64_t, kWords> raw{};
        for (std::size_t i = 0; i < kWords; ++i) raw[i] = words[i].load(std::memory_order_acquire);
        if (sequence.load(std::memory_order_relaxed) != before) continue;
        LiveSummary summary{};
        std::memcpy(&summary, raw.data(), sizeof summary);
        return summary;
    }
    return std::nullopt;
}

void LiveRing::SlotCell::Clear() noexcept {
    for (std::atomic<std::uint64_t>& word : words) word.store(0, std::memory_order_relaxed);
    sequence.store(0, std::memory_order_release);
}

void LiveRing::Reset() noexcept {
    for (SlotCell& cell : m_slots) cell.Clear();
    m_counters.summaryCount.store(0, std::memory_order_release);
    m_counters.writePosition.store(0, std::memory_order_release);
    m_counters.fillCount.store(0, std::memory_order_release);
}

std::uint32_t LiveRing::Add(const decode::RecordView& record, const ListTextContext& context) noexcept {
    // Only this thread moves the counters, so relaxed loads of our own values suffice.
    const std::uint32_t count = m_counters.summaryCount.load(std::memory_order_relaxed);
    std::uint32_t position = m_counters.writePosition.load(std::memory_order_relaxed);
    if (position >= kLiveRingSlots) position = 0;
    m_slots[position].Store(BuildLiveSummary(record, count, context));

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
    return m_slots[slot].Load();
}

void LiveRing::TakeSnapshot(LiveRingSnapshot& snapshot) const noexcept {
    snapshot.position = WritePosition();
    snapshot.fillCount = FillCount();
    for (std::uint32_t i = 0; i < kLiveRingSlots; ++i) {
        // A slot being rewritten right now shows as empty until the next snapshot.
        snapshot.entries[i] = m_slots[i].Load().value_or(LiveSummary{});
    }
}

std::uint32_t AddLiveSummary(LiveRing& ring, const std::atomic<bool>& monitoringRunning,
                             const decode::RecordView& record, const ListTextContext& context) noexcept {
    if (!monitoringRunning.load(std::memory_order_acquire)) return ring.FillCount();
    return ring.Add(record, context);
}

}  // namespace tenrec::packet_list
