#pragma once
// What `detail` and `dump` share: a capture opened and analysed as the window opens it, its
// first listed row selected as the window does after the analysis, then the row asked for.

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "app/detail_panes/pane_selection.h"
#include "app/document/tenrec_doc.h"

namespace tenrec::cli {

/// "--row N": a listed row number, decimal; nothing (with `problem` set) for anything else.
[[nodiscard]] std::optional<std::uint32_t> ParseRowNumber(std::string_view text, std::string& problem);

/// Called with the document and the panes after row 0 and then `row` were selected; returns
/// the exit status.
using SelectedRowFn = std::function<int(document::CTenrecDoc& doc, const detail_panes::PaneSelection& panes)>;

/// Opens `path`, selects row 0 and then `row`, and calls `use`; every failure (a capture that
/// cannot be analysed, no listed packet, a row beyond the list, a record that cannot be read)
/// is one line on `err` under `command`'s name and exit status 2.
[[nodiscard]] int WithSelectedRow(std::string_view command, const std::string& path, std::uint32_t row,
                                  std::ostream& err, const SelectedRowFn& use);

}  // namespace tenrec::cli
