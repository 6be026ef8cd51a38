#pragma once
// The cell texts of a list row read from a capture record (a file's rows).
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/decode/record_view.h"
#include "app/packet_list/list_columns.h"
#include "app/packet_list/text_context.h"

namespace tenrec::packet_list {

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
