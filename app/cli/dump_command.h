#pragma once

#include <iosfwd>
#include <span>
#include <string>

#include "app/cli/command.h"

namespace tenrec::cli {

/// Its name, usage line and summary, declared with its parser.
extern const Command kDumpCommand;

/// `dump FILE.ZBu --row N --urb|--data [--text] -o OUT`: what the save commands of the "URB" or
/// "XFER DATA" dump write for listed row N: its bytes, or with --text the text dump (CR LF).
/// Exit 0; 1 on a usage error; 2 when the file or the row cannot be used, the row has nothing
/// to save, or OUT cannot be written (OUT is then as it was).
int RunDump(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace tenrec::cli
