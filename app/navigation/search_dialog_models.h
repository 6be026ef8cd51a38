#pragma once
// What the search dialogs and the jump dialog show when they open and what accepting them
// writes into the SearchState. Each Accept sets the kind and direction and reports whether
// the dialog may close (0) or the message to show with the dialog kept open.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/document/endpoint_table.h"
#include "app/navigation/search_state.h"

namespace tenrec::navigation {

inline constexpr std::uint32_t kMsgInvalidParameter = 843;
inline constexpr std::string_view kInvalidParameterText = "指定したデータ・パラメータは正しくありません";

/// The radio of a packet side or data direction choice: 1, 2, or 3 for any other stored value.
[[nodiscard]] constexpr std::uint8_t ChoiceOf(std::uint8_t stored) noexcept {
    return stored == 1 || stored == 2 ? stored : 3;
}

/// "0x%X" and "%u".
[[nodiscard]] std::string HexNumberText(std::uint32_t value);
[[nodiscard]] std::string DecimalText(std::uint32_t value);

/// The position (0..15) of a 1..16 list showing `length`; `fallback` for 0 or above 16.
[[nodiscard]] constexpr int LengthListIndex(std::uint8_t length, std::uint8_t fallback) noexcept {
    return (length >= 1 && length <= 16 ? length : fallback) - 1;
}

// --- data search ------------------------------------------------------------------------------
void AcceptDataSearch(SearchState& state, int lengthIndex, std::string_view patternText,
                      std::uint8_t directionChoice, Direction direction);

// --- transfer length search -------------------------------------------------------------------
/// The relation list: codes 4, 5, 6 at positions 0, 1, 2, with these texts (kept as written).
inline constexpr std::array<std::string_view, 3> kRelationTexts{"等しい (==)", "以下 (>=)", "以上 (<=)"};
struct DataLengthForm {
    int relationIndex = 0;
    bool anyLength = false;  // "データ転送方向のみでサーチする"
    std::string number;
    std::uint8_t directionChoice = kDataBoth;
};
[[nodiscard]] DataLengthForm DataLengthFormOf(const SearchState& state);
[[nodiscard]] std::uint32_t AcceptDataLength(SearchState& state, const DataLengthForm& form,
                                             Direction direction);

// --- endpoint search --------------------------------------------------------------------------
struct EndpointChoice {
    std::string text;
    std::uint8_t address = 0;
};
/// " %02XH  " and the pipe-type text: "Control", "Bulk IN", ..., "(unknown)".
[[nodiscard]] std::string EndpointText(std::uint8_t address, std::uint8_t pipeType);
[[nodiscard]] std::vector<EndpointChoice> EndpointChoices(const document::EndpointTable& table);
/// The entry to select: the stored endpoint's, else the first; -1 for an empty list.
[[nodiscard]] int EndpointSelection(const std::vector<EndpointChoice>& choices,
                                    std::uint8_t endpoint) noexcept;
void AcceptEndpoint(SearchState& state, std::uint8_t address, std::uint8_t sideChoice, Direction direction);

// --- mark, sequence number, setup packet, command block --------------------------------------
void AcceptMark(SearchState& state, Direction direction);
[[nodiscard]] std::uint32_t AcceptSequenceNo(SearchState& state, std::string_view number,
                                             std::uint8_t sideChoice, Direction direction);
void AcceptSetup(SearchState& state, std::string_view valueText, std::string_view maskText,
                 Direction direction);
void AcceptCdb(SearchState& state, int lengthIndex, std::string_view blockText, Direction direction);

// --- URB function and status ------------------------------------------------------------------
/// An entry of a code list; value -1 is "other ..." and lets the user type the number.
struct CodeChoice {
    std::string text;
    std::int64_t value = -1;
};
inline constexpr std::string_view kOtherFunctionText = "other function...";
inline constexpr std::string_view kOtherStatusText = "other status...";
[[nodiscard]] std::vector<CodeChoice> UrbFunctionChoiceList();
[[nodiscard]] std::vector<CodeChoice> UsbdStatusChoiceList();
/// The entry whose value is `value`, else the last ("other ...").
[[nodiscard]] int CodeSelection(const std::vector<CodeChoice>& choices, std::uint32_t value) noexcept;
/// `numberEditable`: "other ..." is chosen, so the number is taken; else the chosen code is.
void AcceptUrbFunction(SearchState& state, std::int64_t chosen, std::string_view number,
                       std::uint8_t sideChoice, Direction direction);
void AcceptUrbStatus(SearchState& state, std::int64_t chosen, std::string_view number, bool allErrors,
                     Direction direction);

}  // namespace tenrec::navigation
