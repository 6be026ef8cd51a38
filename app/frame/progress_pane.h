#pragma once
// The progress pane of the status bar as WM_APP_PROGRESS drives it.

#include <cstdint>

namespace tenrec::frame {

struct ProgressPane {
    std::uint32_t range = 100;
    std::uint32_t position = 0;

    friend bool operator==(const ProgressPane&, const ProgressPane&) = default;
};

/// Applies WM_APP_PROGRESS (`wParam` 10 reset, 12 set range, 14 set position; `lParam` the
/// range or position). Other wParam values are ignored; whether the pane changed. A range or
/// position that does not fit is clamped, and the position never passes the range.
bool ApplyProgressMessage(ProgressPane& pane, std::uintptr_t wParam, std::intptr_t lParam) noexcept;

}  // namespace tenrec::frame
