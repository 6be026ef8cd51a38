#include "app/frame/progress_pane.h"

#include <algorithm>

#include "app/document/document_sink.h"

namespace tenrec::frame {
namespace {

/// A posted number as a bar value: negative values are 0; the bar holds int values.
std::uint32_t BarValue(std::intptr_t value) noexcept {
    constexpr std::intptr_t kMax = 0x7FFFFFFF;
    return static_cast<std::uint32_t>(std::clamp<std::intptr_t>(value, 0, kMax));
}

}  // namespace

bool ApplyProgressMessage(ProgressPane& pane, std::uintptr_t wParam, std::intptr_t lParam) noexcept {
    switch (wParam) {
        case document::kProgressReset:
            pane = {100, 0};
            return true;
        case document::kProgressSetRange:
            pane = {BarValue(lParam), 0};
            return true;
        case document::kProgressSetPosition:
            pane.position = std::min(BarValue(lParam), pane.range);
            return true;
        default:
            return false;
    }
}

}  // namespace tenrec::frame
