#pragma once
// printf-style formatting for the pane texts, whose formats are fixed C formats.
#include <string>

namespace tenrec::detail_panes {

[[nodiscard]] std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tenrec::detail_panes
