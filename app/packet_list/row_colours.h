#pragma once
// The marks a drawn row collects from its cell texts and the colours they select, as data
// the list widget paints.
#include <cstdint>
#include <string_view>

#include "app/packet_list/list_columns.h"

namespace tenrec::packet_list {

/// An RGB colour, or one of the system's colours the widget looks up.
struct RowColour {
    enum class Kind : std::uint8_t { Rgb, SystemWindow, SystemHighlightText };
    Kind kind = Kind::Rgb;
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    friend bool operator==(const RowColour&, const RowColour&) = default;
};

[[nodiscard]] constexpr RowColour Rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) noexcept {
    return RowColour{RowColour::Kind::Rgb, r, g, b};
}

struct CellColours {
    RowColour background;
    RowColour text;
    friend bool operator==(const CellColours&, const CellColours&) = default;
};

/// The marks of one row, collected column by column from left to right.
class RowMarks {
public:
    /// Takes in the text of `column`: "[T]" in column 0 sets the trigger mark and
    /// " (=>>Comp) " in column 2 the completion mark, both for the rest of the row.
    void See(ListColumn column, std::string_view text) noexcept;
    /// The colours of `column` whose text is `text`, for a row seen up to that column.
    /// An error mark ("*" in the status column) holds for that column only.
    [[nodiscard]] CellColours ColoursOf(ListColumn column, std::string_view text, std::uint32_t row,
                                        bool selected) const noexcept;
    [[nodiscard]] bool Trigger() const noexcept { return m_trigger; }
    [[nodiscard]] bool Completion() const noexcept { return m_completion; }

private:
    bool m_trigger = false;
    bool m_completion = false;
};

}  // namespace tenrec::packet_list
