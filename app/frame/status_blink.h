#pragma once
// The status pane of the status bar: a text posted by the document or a worker thread, shown in
// its colour and blinking on timer 1211. The machine is driven by that timer's ticks; the window
// only shows PaneText() in PaneColour() and runs the timer as TimerPeriod() says.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tenrec::frame {

/// The trigger text blinks faster than any other.
inline constexpr std::string_view kTriggerStatusText = "モニタリング実行中！  **[TRIGGER DETECT!!]**";
inline constexpr std::chrono::milliseconds kTriggerBlinkPeriod{350};
inline constexpr std::chrono::milliseconds kBlinkPeriod{1000};

class StatusBlink {
public:
    /// WM_APP_STATUS_TEXT: show `text` in `colour` (a COLORREF) and blink it. An empty text
    /// stops the blinking and resets the colour to 0 (a blinking empty text shows nothing).
    void SetText(std::string_view text, std::uint32_t colour);

    /// The end of an analysis or a monitoring run: the text is forgotten, the pane shows " "
    /// in colour 0 and the timer stops.
    void Clear();

    /// A tick of timer 1211: while blinking the pane alternates between " " and the text;
    /// otherwise the tick stops the timer.
    void Tick();

    [[nodiscard]] const std::string& PaneText() const noexcept { return m_pane; }
    [[nodiscard]] std::uint32_t PaneColour() const noexcept { return m_colour; }
    [[nodiscard]] const std::string& StoredText() const noexcept { return m_text; }
    [[nodiscard]] bool Blinking() const noexcept { return m_blinking; }
    /// The period timer 1211 runs with, or nothing when it is stopped.
    [[nodiscard]] std::optional<std::chrono::milliseconds> TimerPeriod() const noexcept { return m_period; }

private:
    std::string m_text;
    std::string m_pane;
    std::uint32_t m_colour = 0;
    bool m_blinking = false;
    bool m_textShown = false;
    std::optional<std::chrono::milliseconds> m_period;
};

}  // namespace tenrec::frame
