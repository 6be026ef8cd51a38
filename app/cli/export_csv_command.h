#pragma once

#include <iosfwd>
#include <span>
#include <string>

namespace tenrec::cli {

/// `export-csv FILE.ZBu -o OUT.csv [--clock]`: the packet information CSV of the packets the
/// capture lists under its own filter, times elapsed or (--clock) as time of day.
int RunExportCsv(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace tenrec::cli
