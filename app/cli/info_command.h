#pragma once

#include <iosfwd>
#include <span>
#include <string>

#include "app/cli/command.h"

namespace tenrec::cli {

/// Its name, usage line and summary, declared with its parser.
extern const Command kInfoCommand;

/// `info FILE.ZBu [--json]`: the header fields and the number of valid records of a capture.
/// Exit 0; 1 on a usage error; 2 when the file is refused or unreadable (message on `err`).
int RunInfo(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace tenrec::cli
