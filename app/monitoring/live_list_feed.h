#pragma once
// The document's AddLiveSummary for a run from the window: every record the reader thread
// takes goes into the live list's ring as its summary, while the monitoring flag is set. It
// also counts what passed, so that the window's throughput can be measured where it is taken.

#include <atomic>
#include <cstdint>
#include <span>

#include "app/engine/monitor_obj.h"
#include "app/packet_list/live_ring.h"
#include "app/packet_list/text_context.h"

namespace tenrec::monitoring {

class LiveListFeed final : public engine::RecordReceiver {
public:
    explicit LiveListFeed(const std::atomic<bool>& monitoringRunning)
        : m_monitoringRunning(monitoringRunning) {}

    /// Empties the ring and takes the context of the run about to start (main thread, no run).
    void Reset(const packet_list::ListTextContext& context) noexcept;
    /// Reader thread.
    void OnRecord(std::span<const std::uint8_t> record) override;

    [[nodiscard]] const packet_list::LiveRing& Ring() const noexcept { return m_ring; }
    /// Records and their bytes handed over since the last Reset (any thread).
    [[nodiscard]] std::uint64_t Records() const noexcept { return m_records.load(std::memory_order_relaxed); }
    [[nodiscard]] std::uint64_t Bytes() const noexcept { return m_bytes.load(std::memory_order_relaxed); }

private:
    const std::atomic<bool>& m_monitoringRunning;
    packet_list::ListTextContext m_context;
    packet_list::LiveRing m_ring;
    // Written by the reader thread alone: plain relaxed stores, no locked additions per record.
    std::atomic<std::uint64_t> m_records{0};
    std::atomic<std::uint64_t> m_bytes{0};
};

}  // namespace tenrec::monitoring
