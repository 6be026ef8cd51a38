#pragma once
// The view reset and what hangs on it: the packet the list last selected, the selection of row
// 0 after an analysis (timer 1251) and the retry of a reset asked for before the list view
// exists (timer 1245). Each timer is its own; stopping one never stops another.

#include <chrono>
#include <cstdint>
#include <optional>

namespace tenrec::frame {

/// The packet last selected in the list: what marks and jumps act on.
struct CurrentPacket {
    std::optional<std::uint32_t> row;
    std::optional<std::uint32_t> packetNumber;

    friend bool operator==(const CurrentPacket&, const CurrentPacket&) = default;
};

/// Timer 1251: after an analysis that listed packets, row 0 is selected as soon as the list
/// has it. The tries end once it is selected, at every view reset, new, open and analysis start,
/// and after kMaxTicks ticks, so a list that never shows the row does not keep the timer for ever.
class FirstRowSelection {
public:
    static constexpr std::chrono::milliseconds kPeriod{500};
    static constexpr int kMaxTicks = 20;

    void Start() noexcept {
        m_running = true;
        m_ticks = 0;
    }
    void Stop() noexcept { m_running = false; }
    [[nodiscard]] bool Running() const noexcept { return m_running; }

    /// After a tick in which row 0 was (`selected`) or was not selected: whether the timer
    /// keeps running.
    bool AfterTick(bool selected) noexcept;

private:
    bool m_running = false;
    int m_ticks = 0;
};

class ViewReset {
public:
    static constexpr std::chrono::milliseconds kRetryPeriod{1000};

    enum class Action : std::uint8_t {
        ResetNow,
        WaitForView,  // the argument waits; timer 1245 retries
    };

    /// A view reset with the panes `active` or not is asked for.
    [[nodiscard]] Action Request(bool active, bool viewExists) noexcept;

    /// A tick of timer 1245: the waiting argument once the view exists (the timer then stops),
    /// else nothing.
    [[nodiscard]] std::optional<bool> RetryTick(bool viewExists) noexcept;
    [[nodiscard]] bool RetryPending() const noexcept { return m_pending.has_value(); }

    /// The reset was carried out: the panes follow the selection when `active`; the current
    /// packet is none, so nothing acts on a row of the previous capture; the selection of
    /// row 0 is not tried any more.
    void Performed(bool active) noexcept;

    /// An analysis starts, or a new or opened document replaces the capture: row 0 of the
    /// old list is not selected any more.
    void DocumentChanging() noexcept { m_firstRow.Stop(); }

    [[nodiscard]] bool PanesActive() const noexcept { return m_panesActive; }
    [[nodiscard]] CurrentPacket& Current() noexcept { return m_current; }
    [[nodiscard]] const CurrentPacket& Current() const noexcept { return m_current; }
    [[nodiscard]] FirstRowSelection& FirstRow() noexcept { return m_firstRow; }
    [[nodiscard]] const FirstRowSelection& FirstRow() const noexcept { return m_firstRow; }

private:
    std::optional<bool> m_pending;
    bool m_panesActive = false;
    CurrentPacket m_current;
    FirstRowSelection m_firstRow;
};

}  // namespace tenrec::frame
