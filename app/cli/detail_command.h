#pragma once

#include <iosfwd>
#include <span>
#include <string>

namespace tenrec::cli {

/// `detail FILE.ZBu --row N [--json]`: what the information panes show when the capture has just
/// been opened (its first row selected) and the user selects listed row N: the URB information,
/// the CBW/CSW grid (hidden, filled or greyed), the isochronous list and the monitor
/// information. Exit 0; 1 on a usage error; 2 when the file or the row cannot be used.
int RunDetail(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace tenrec::cli
