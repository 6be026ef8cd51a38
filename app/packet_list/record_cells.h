#pragma once
// The cell texts of a list row read from a capture record (a file's rows).
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/decode/record_view.h"
#include "app/packet_list/cell_pieces.h"
#include "app/packet_list/list_columns.h"
#include "app/packet_list/text_context.h"

namespace tenrec::packet_list {

/// Room enough in a CharSink for any cell of a record whose data cell shows at most
/// `dataLimit` bytes.
[[nodiscard]] constexpr std::size_t RecordCellCapacity(std::size_t dataLimit) noexcept {
    return kMaxPieceChars + 3 * dataLimit;
}

// The cells that need more of the record than its header, for a line built column by column;
// templates over the sinks of cell_pieces.h (defined for both in record_cells.cpp).
template <typename Sink>
void PutRecordFunction(Sink& sink, const decode::RecordView& record, const ListTextContext& context);
template <typename Sink>
void PutRecordStatus(Sink& sink, const decode::RecordView& record, const ListTextContext& context);
template <typename Sink>
void PutRecordSetup(Sink& sink, const decode::RecordView& record, const ListTextContext& context);
/// The first min(DataLength, `dataLimit`) data bytes in the list's hex form.
template <typename Sink>
void PutRecordData(Sink& sink, const decode::RecordView& record, std::size_t dataLimit);

/// Appends the text of `column` for `record`. `labelNumber` is the row's PacketNumber;
/// `dataLimit` is how many data bytes "  XferData " shows (the list shows 32, the packet
/// CSV its own limit).
void AppendRecordCell(std::string& out, ListColumn column, const decode::RecordView& record,
                      std::uint32_t labelNumber, const ListTextContext& context,
                      std::size_t dataLimit = kListDataBytes);

/// The text of `column` for `record`, as the list draws it.
[[nodiscard]] std::string RecordCellText(ListColumn column, const decode::RecordView& record,
                                         std::uint32_t labelNumber, const ListTextContext& context);

}  // namespace tenrec::packet_list
