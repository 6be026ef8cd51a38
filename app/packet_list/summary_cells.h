#pragma once
// The cell texts of a live list row, read from its LiveSummary.
#include <cstdint>
#include <string>

#include "app/packet_list/list_columns.h"
#include "app/packet_list/live_summary.h"
#include "app/packet_list/text_context.h"

namespace tenrec::packet_list {

/// Appends the text of `column` for `summary`; `labelNumber` is the row's label (its
/// SummaryNo when the rows come from a snapshot, else the row). A slot without
/// RECORD_VALID has no text.
void AppendSummaryCell(std::string& out, ListColumn column, const LiveSummary& summary,
                       std::uint32_t labelNumber, const ListTextContext& context);

[[nodiscard]] std::string SummaryCellText(ListColumn column, const LiveSummary& summary,
                                          std::uint32_t labelNumber, const ListTextContext& context);

}  // namespace tenrec::packet_list
