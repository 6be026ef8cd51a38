#include "app/navigation/capture_defaults.h"

#include <algorithm>

namespace tenrec::navigation {

void ApplyCaptureDefaults(SearchState& state, const document::CaptureInfo& info) noexcept {
    // The pattern read from a header outlives an open when the next file has no trigger
    // pattern, so the condition of this capture's own settings decides.
    if (info.settings.Monitor.Trigger.TrgPatternOn == 0 || !info.defaultSearchPattern) return;
    const document::DataSearchPattern& pattern = *info.defaultSearchPattern;
    state.dataLength =
        std::clamp<std::uint8_t>(pattern.length, 1, static_cast<std::uint8_t>(kPatternCapacity));
    std::copy_n(pattern.bytes.begin(), std::min(pattern.bytes.size(), state.dataPattern.size()),
                state.dataPattern.begin());
}

}  // namespace tenrec::navigation
