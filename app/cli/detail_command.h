#pragma once

#include <iosfwd>
#include <span>
#include <string>

#include "app/cli/command.h"

namespace tenrec::cli {

/// Its name, usage line and summary, declared with its parser.
extern const Command kDetailCommand;

/// `detail FILE.ZBu --row N [--json]`: what the information panes show when the capture has just
/// been opened (its first row selected) and the user selects listed row N: the URB information,
/// the CBW/CSW grid (hidden, filled or greyed), the isochronous list and the monitor
/// information. Exit 0; 1 on a usage error; 2 when the file or the row cannot be used.
int RunDetail(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace tenrec::cli
