/*
 * Keeps the state behind the two view timers: FirstRowSelection counts the tries at row 0, and
 * ViewReset holds a reset's argument until the view exists and clears the current packet when a
 * reset runs.
 */
#include "app/frame/view_reset.h"

namespace tenrec::frame {

bool FirstRowSelection::AfterTick(bool selected) noexcept {
    if (!m_running) return false;
    ++m_ticks;
    // With kMaxTicks at 20, the twentieth tick without a selection stops the timer.
    if (selected || m_ticks >= kMaxTicks) m_running = false;
    return m_running;
}

ViewReset::Action ViewReset::Request(bool active, bool viewExists) noexcept {
    if (viewExists) {
        m_pending.reset();
        return Action::ResetNow;
    }
    m_pending = active;
    return Action::WaitForView;
}

std::optional<bool> ViewReset::RetryTick(bool viewExists) noexcept {
    if (!viewExists || !m_pending) return std::nullopt;
    const bool active = *m_pending;
    m_pending.reset();
    return active;
}

void ViewReset::Performed(bool active) noexcept {
    m_panesActive = active;
    m_current = {};
    m_firstRow.Stop();
}

}  // namespace tenrec::frame
