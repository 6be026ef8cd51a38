#pragma once
// What a search, jump or mark command decided, for the window to show: the row to select,
// the message for the status pane (and whether it also goes into a box), the data to highlight.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace tenrec::navigation {

inline constexpr std::uint32_t kMsgDataFound = 6801;
inline constexpr std::uint32_t kMsgDataNotFound = 6802;
inline constexpr std::uint32_t kMsgPacketFound = 6803;
inline constexpr std::uint32_t kMsgPacketNotFound = 6804;

/// The text of messages 6801..6804; empty for any other number.
[[nodiscard]] std::string_view NavigationMessageText(std::uint32_t message) noexcept;

enum class SearchResult : std::uint8_t {
    Inert,  // nothing to do (monitoring live, no rows, the command does not apply)
    Found,
    NotFound,
    Cancelled,  // the user stopped a long search; the selection goes back, no box
};

/// Bytes of the selected packet's transfer data that a data search matched.
struct DataHighlight {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;

    friend bool operator==(const DataHighlight&, const DataHighlight&) = default;
};

struct SearchOutcome {
    SearchResult result = SearchResult::Inert;
    /// The row to select and focus: the row found, or after a miss the row selected before
    /// (none when nothing was). Ignored for Inert.
    std::optional<std::uint32_t> row;
    std::uint32_t message = 0;  // for the status pane; 0: leave it
    bool messageBox = false;    // show the message in a box with an OK button too
    std::optional<DataHighlight> highlight;

    friend bool operator==(const SearchOutcome&, const SearchOutcome&) = default;
};

/// A packet (or data) found at `row`.
[[nodiscard]] inline SearchOutcome FoundOutcome(std::uint32_t row, std::uint32_t message,
                                                std::optional<DataHighlight> highlight = std::nullopt) {
    SearchOutcome outcome;
    outcome.result = SearchResult::Found;
    outcome.row = row;
    outcome.message = message;
    outcome.highlight = highlight;
    return outcome;
}

/// Nothing found: the row selected before (`selectedRow`, -1 for none) is selected again and
/// `message` shown in a box and in the status pane.
[[nodiscard]] inline SearchOutcome MissOutcome(std::int64_t selectedRow, std::uint32_t message) {
    SearchOutcome outcome;
    outcome.result = SearchResult::NotFound;
    if (selectedRow >= 0) outcome.row = static_cast<std::uint32_t>(selectedRow);
    outcome.message = message;
    outcome.messageBox = true;
    return outcome;
}

/// The user stopped the search: the selection goes back, without a message.
[[nodiscard]] inline SearchOutcome CancelledOutcome(std::int64_t selectedRow) {
    SearchOutcome outcome;
    outcome.result = SearchResult::Cancelled;
    if (selectedRow >= 0) outcome.row = static_cast<std::uint32_t>(selectedRow);
    return outcome;
}

/// Called now and then during a long walk with the rows visited so far; returning false
/// stops the search (Cancelled).
using SearchProgress = std::function<bool(std::uint64_t rowsVisited)>;

}  // namespace tenrec::navigation
