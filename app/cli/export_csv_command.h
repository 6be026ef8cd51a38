#pragma once

#include <iosfwd>
#include <span>
#include <string>

#include "app/cli/command.h"

namespace tenrec::cli {

/// Its name, usage line and summary, declared with its parser.
extern const Command kExportCsvCommand;

/// `export-csv FILE.ZBu -o OUT.csv [--clock]`: the packet information CSV of the packets the
/// capture lists under its own filter, times elapsed or (--clock) as time of day.
int RunExportCsv(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace tenrec::cli
