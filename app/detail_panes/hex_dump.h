#pragma once
// The hex dumps of the "URB" and "XFER DATA" tabs: 16 bytes a row, row texts made when a
// row is drawn, the byte highlight of the data search, and the text dump the save writes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/decode/record_view.h"
#include "protocol/byte_reader.h"

namespace tenrec::detail_panes {

enum class DumpKind : std::uint8_t {
    Urb,   // the record's URB copy
    Data,  // the record's transfer data
};

// Column titles, trailing blanks included.
inline constexpr std::string_view kDumpAddressTitle = "ADRS        ";
inline constexpr std::string_view kDumpHexTitle = "+0 +1 +2 +3 +4 +5 +6 +7 +8 +9 +A +B +C +D +E +F ";
inline constexpr std::string_view kDumpAsciiTitle = "ASCII  character    ";

inline constexpr std::size_t kDumpBytesPerRow = 16;

/// The bytes a dump shows of `record`, bounded by the record.
[[nodiscard]] protocol::ByteSpan DumpBytes(const decode::RecordView& record, DumpKind kind) noexcept;

/// (size + 15) / 16.
[[nodiscard]] constexpr std::size_t DumpRowCount(std::size_t size) noexcept {
    return (size + kDumpBytesPerRow - 1) / kDumpBytesPerRow;
}

/// The bytes of row `row` (empty beyond the last row).
[[nodiscard]] protocol::ByteSpan DumpRowBytes(protocol::ByteSpan bytes, std::size_t row) noexcept;

/// "  %04X" (URB) or "  %06X" (data) of the row's offset.
[[nodiscard]] std::string DumpAddressText(DumpKind kind, std::size_t row);
/// Each byte as a separator and two hex digits: "-" before byte 8, a blank otherwise.
[[nodiscard]] std::string DumpHexText(protocol::ByteSpan rowBytes);
/// Bytes 32..126 as characters, others as ".".
[[nodiscard]] std::string DumpAsciiText(protocol::ByteSpan rowBytes);

/// Whether the save commands have something to save: any shown URB; transfer data only when
/// the record has DataLength and DataOffset.
[[nodiscard]] bool DumpCanSave(const decode::RecordView& record, DumpKind kind) noexcept;

/// Where the highlighted bytes of a row lie in its hex text: [0, before) is drawn normally,
/// [before, end) highlighted, [end, size) normally again.
struct HighlightPieces {
    std::size_t before = 0;
    std::size_t end = 0;
};
/// The pieces of row `row` with `rowSize` bytes for the highlight [start, start + length), or
/// nothing (before == end) when the row holds none of those bytes.
[[nodiscard]] HighlightPieces RowHighlight(std::size_t row, std::size_t rowSize, std::uint32_t start,
                                           std::uint32_t length) noexcept;

/// The text dump file's bytes, lines ending in CR LF.
[[nodiscard]] std::string TextDump(const decode::RecordView& record, DumpKind kind,
                                   std::uint32_t packetNumber);

}  // namespace tenrec::detail_panes
