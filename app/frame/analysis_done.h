#pragma once
// What the main window does when the analysis thread reports its end (WM_APP_ANALYSIS_DONE),
// and the result-code messages it shares with the end of a monitoring run.

#include <cstdint>
#include <optional>
#include <string_view>

#include "app/document/document_sink.h"

namespace tenrec::frame {

/// A result or run status with any of these bits set reports a failure.
inline constexpr std::uint32_t kFailureBits = 0xFF0FF000;
/// The two codes of a failed memory allocation.
inline constexpr std::uint32_t kMemoryFailure = 0xA10C0000;
inline constexpr std::uint32_t kMemoryFailureAlt = 0xA11CD000;

/// Message 64204 when the analysis listed nothing.
inline constexpr std::string_view kNoValidPacketsText = "有効なパケットはありません.";

/// The message for a failed result: 64200 for a memory failure, else 64202 with the code
/// (both with the error icon); nothing when no failure bit is set.
[[nodiscard]] std::optional<document::UserMessage> ResultFailureMessage(std::uint32_t result);

struct AnalysisDoneOutcome {
    std::optional<document::UserMessage> failure;  // shown first
    /// At least one packet is listed: reset the views with the panes active and start timer
    /// 1251 to select row 0. Otherwise `noPackets` is shown.
    bool showRows = false;
    std::optional<document::UserMessage> noPackets;  // 64204, warning icon

    friend bool operator==(const AnalysisDoneOutcome&, const AnalysisDoneOutcome&) = default;
};

/// The outcome of an analysis that ended with `result` and lists `listedCount` packets.
[[nodiscard]] AnalysisDoneOutcome DecideAnalysisDone(std::uint32_t result, std::uint32_t listedCount);

}  // namespace tenrec::frame
