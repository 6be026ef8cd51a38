#pragma once

#include <iosfwd>
#include <span>
#include <string>

#include "app/cli/command.h"

namespace tenrec::cli {

/// Its name, usage line and summary, declared with its parser.
extern const Command kExportCdbCommand;

/// `export-cdb FILE.ZBu -o OUT.csv [--sense|--no-sense] [--clock]`: the Bulk-Only CDB log of
/// a mass-storage capture. The sense option defaults to the SenseDataSearch setting stored
/// in the file.
int RunExportCdb(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace tenrec::cli
