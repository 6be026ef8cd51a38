/*
 * Chooses each cell's colours from the marks RowMarks gathers while a row's cells are seen left to
 * right. See must be called on columns 0 and 2 before ColoursOf can reflect the trigger or
 * completion mark in later columns.
 */
#include "app/packet_list/row_colours.h"

#include "app/packet_list/cell_pieces.h"

namespace tenrec::packet_list {
namespace {

constexpr RowColour kSelectedBackground = Rgb(154, 205, 50);
constexpr RowColour kOddBackground = Rgb(224, 255, 255);
constexpr RowColour kCompletionTextColour = Rgb(8, 0, 0);
constexpr RowColour kPlainText = Rgb(80, 80, 80);
constexpr RowColour kErrorText = Rgb(255, 0, 0);
constexpr RowColour kTriggerBackground = Rgb(202, 237, 82);
constexpr RowColour kTriggerTextColour = Rgb(255, 0, 255);
constexpr RowColour kSystemWindow{RowColour::Kind::SystemWindow, 0, 0, 0};
constexpr RowColour kSystemHighlightText{RowColour::Kind::SystemHighlightText, 0, 0, 0};

}  // namespace

void RowMarks::See(ListColumn column, std::string_view text) noexcept {
    if (column == ListColumn::Packet && text.find(kTriggerText) != std::string_view::npos) m_trigger = true;
    if (column == ListColumn::ReqComp && text.find(kCompletionText) != std::string_view::npos) {
        m_completion = true;
    }
}

CellColours RowMarks::ColoursOf(ListColumn column, std::string_view text, std::uint32_t row,
                                bool selected) const noexcept {
    // The error mark is the "*" PutUrbStatus writes before a negative status, and it is looked for
    // in the status column only.
    const bool error =
        column == ListColumn::UrbStatus && text.find(kInferredMarker) != std::string_view::npos;
    // Selection comes first, then the trigger mark, then the alternating and completion colours. A
    // selected cell keeps red error text, while a trigger row drops it.
    if (selected) return {kSelectedBackground, error ? kErrorText : kSystemHighlightText};
    if (m_trigger) return {kTriggerBackground, kTriggerTextColour};
    CellColours colours{row % 2 == 1 ? kOddBackground : kSystemWindow,
                        m_completion ? kCompletionTextColour : kPlainText};
    if (error) colours.text = kErrorText;
    return colours;
}

}  // namespace tenrec::packet_list
