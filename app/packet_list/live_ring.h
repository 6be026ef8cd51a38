#pragma once
// The live list's ring: the newest 2000 summaries of a monitoring run. The engine's reader
// thread adds to it; the list's timer reads it. No lock: a slot is written before the
// counters move, and each slot carries a sequence counter (odd while it is being written) so
// that a reader never takes a half-written summary; it reads the slot again or, when the
// writer keeps it busy, reports it empty until the next tick.
#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

#include "app/decode/record_view.h"
#include "app/packet_list/live_summary.h"
#include "app/packet_list/text_context.h"

namespace tenrec::packet_list {

inline constexpr std::uint32_t kLiveRingSlots = 2000;

/// The ring's counters. Monitoring and analysis never run at once, so the document can
/// keep these in the same fields the analysis uses for its listed count, block position
/// and block fill.
struct LiveRingCounters {
    std::atomic<std::uint32_t> summaryCount{0};   // summaries stored since monitoring started
    std::atomic<std::uint32_t> writePosition{0};  // next slot, 0..1999
    std::atomic<std::uint32_t> fillCount{0};      // filled slots, saturating at 2000
};

/// A private copy of the ring, taken by the list when the ring is full.
struct LiveRingSnapshot {
    std::array<LiveSummary, kLiveRingSlots> entries{};  // not "slots": Qt defines that word as a macro
    std::uint32_t position = 0;                         // the oldest entry
    std::uint32_t fillCount = 0;
    /// The slot of row `row` (oldest first); nullopt when the snapshot is empty.
    [[nodiscard]] std::optional<LiveSummary> Row(std::uint32_t row) const noexcept;
};

class LiveRing {
public:
    LiveRing() = default;
    LiveRing(const LiveRing&) = delete;
    LiveRing& operator=(const LiveRing&) = delete;

    /// Empties every slot and zeroes the counters (before a run starts).
    void Reset() noexcept;
    /// Stores the summary of `record` at the write position and moves the counters on.
    /// Returns the fill count. Reader thread.
    std::uint32_t Add(const decode::RecordView& record, const ListTextContext& context) noexcept;
    /// Slot `slot` as it is now; nullopt at or beyond 2000.
    [[nodiscard]] std::optional<LiveSummary> Slot(std::uint32_t slot) const noexcept;
    [[nodiscard]] std::uint32_t FillCount() const noexcept {
        return m_counters.fillCount.load(std::memory_order_acquire);
    }
    [[nodiscard]] std::uint32_t WritePosition() const noexcept {
        return m_counters.writePosition.load(std::memory_order_acquire);
    }
    [[nodiscard]] std::uint32_t SummaryCount() const noexcept {
        return m_counters.summaryCount.load(std::memory_order_acquire);
    }
    /// Copies the ring with its position and fill count (main thread).
    void TakeSnapshot(LiveRingSnapshot& snapshot) const noexcept;

private:
    // A summary held in relaxed atomic words, so that a read racing the writer is no data race;
    // the sequence counter says whether the words read belong together.
    struct SlotCell {
        static constexpr std::size_t kWords = (sizeof(LiveSummary) + 7) / 8;
        std::atomic<std::uint32_t> sequence{0};
        std::array<std::atomic<std::uint64_t>, kWords> words{};
        void Store(const LiveSummary& summary) noexcept;
        [[nodiscard]] std::optional<LiveSummary> Load() const noexcept;
        void Clear() noexcept;
    };

    std::array<SlotCell, kLiveRingSlots> m_slots{};
    LiveRingCounters m_counters;
};

/// The document's AddLiveSummary: nothing unless monitoring runs, then LiveRing::Add.
/// Returns the fill count.
std::uint32_t AddLiveSummary(LiveRing& ring, const std::atomic<bool>& monitoringRunning,
                             const decode::RecordView& record, const ListTextContext& context) noexcept;

}  // namespace tenrec::packet_list
