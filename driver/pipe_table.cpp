/*
 * Maps pipe handles to packed endpoint information in a fixed array that only grows until Clear.
 * Enter claims a slot by advancing m_claimed with compare-exchange, stores the info and then
 * publishes the handle with release. Find scans the claimed slots with acquire loads, so a handle
 * it matches is seen together with its info.
 */
#include "driver/pipe_table.h"

namespace tenrec::driver {

std::optional<PipeInfo> PipeTable::Find(std::uint64_t handle) const noexcept {
    // Zero marks a slot not yet published, so it is refused here rather than matched.
    if (handle == 0) return std::nullopt;
    const std::uint32_t used = Used();
    for (std::uint32_t i = 0; i < used; ++i) {
        if (m_entries[i].handle.load(std::memory_order_acquire) != handle) continue;
        const std::uint16_t packed = m_entries[i].info.load(std::memory_order_relaxed);
        // Low byte is the endpoint address and the high byte the pipe type; 0x0281 gives endpoint
        // 0x81, type 2.
        return PipeInfo{static_cast<std::uint8_t>(packed & 0xFF), static_cast<std::uint8_t>(packed >> 8)};
    }
    return std::nullopt;
}

void PipeTable::Enter(std::uint64_t handle, PipeInfo info) noexcept {
    if (handle == 0) return;
    const std::uint32_t used = Used();
    for (std::uint32_t i = 0; i < used; ++i) {
        if (m_entries[i].handle.load(std::memory_order_acquire) == handle) {
            m_entries[i].info.store(Pack(info), std::memory_order_relaxed);
            return;
        }
    }
    std::uint32_t slot = m_claimed.load(std::memory_order_relaxed);
    do {
        // A full table drops the handle. When the race is lost, the weak compare-exchange reloads
        // slot and the loop tries again.
        if (slot >= kEntries) return;
    } while (!m_claimed.compare_exchange_weak(slot, slot + 1, std::memory_order_acq_rel));
    // A slot claimed but not yet published holds handle 0, which no lookup matches.
    m_entries[slot].info.store(Pack(info), std::memory_order_relaxed);
    m_entries[slot].handle.store(handle, std::memory_order_release);
}

void PipeTable::Clear() noexcept {
    for (auto& e : m_entries) {
        e.handle.store(0, std::memory_order_relaxed);
        e.info.store(0, std::memory_order_relaxed);
    }
    m_claimed.store(0, std::memory_order_release);
}

std::uint32_t PipeTable::Used() const noexcept {
    const std::uint32_t claimed = m_claimed.load(std::memory_order_acquire);
    return claimed < kEntries ? claimed : kEntries;
}

}  // namespace tenrec::driver
