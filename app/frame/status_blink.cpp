/*
 * Holds the status pane's blink state: SetText arms the timer period, each Tick swaps the pane
 * between the text and a blank, and Clear or an empty text stops it.
 */
#include "app/frame/status_blink.h"

namespace tenrec::frame {

void StatusBlink::SetText(std::string_view text, std::uint32_t colour) {
    m_text = text;
    m_pane = m_text;
    if (m_text.empty()) {
        m_colour = 0;
        m_blinking = false;
        m_textShown = false;
        m_period.reset();
        return;
    }
    m_colour = colour;
    m_blinking = true;
    m_textShown = true;
    // Only an exact match of the trigger text gets the 350 ms period; any other text blinks at
    // 1000 ms.
    m_period = m_text == kTriggerStatusText ? kTriggerBlinkPeriod : kBlinkPeriod;
}

void StatusBlink::Clear() {
    m_text.clear();
    m_pane = " ";
    m_colour = 0;
    m_blinking = false;
    m_textShown = false;
    m_period.reset();
}

void StatusBlink::Tick() {
    if (!m_period) return;
    if (!m_blinking) {
        m_period.reset();
        return;
    }
    m_textShown = !m_textShown;
    m_pane = m_textShown ? m_text : std::string(" ");
}

}  // namespace tenrec::frame
