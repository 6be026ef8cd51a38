#pragma once
// What an opened capture brings to the search criteria: a capture taken with the data
// pattern trigger on makes that pattern the data search's default.

#include "app/document/capture_info.h"
#include "app/navigation/search_state.h"

namespace tenrec::navigation {

/// Puts the trigger's pattern length (1..16) and bytes into the data search criteria of
/// `state` when the capture's stored settings have the data pattern trigger on; otherwise
/// leaves `state` as it is.
void ApplyCaptureDefaults(SearchState& state, const document::CaptureInfo& info) noexcept;

}  // namespace tenrec::navigation
