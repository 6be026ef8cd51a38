#pragma once

#include <iosfwd>
#include <span>
#include <string>

#include "app/cli/command.h"

namespace tenrec::cli {

/// Its name, usage line and summary, declared with its parser.
extern const Command kIndexCommand;

/// `index FILE.ZBu [--dump]`: analyses the capture as opening it does (with the filter its
/// header carries) and prints the listed and valid record counts, or with --dump one line per
/// listed row: "ROW PACKET_NUMBER STREAM_OFFSET RECORD_SIZE", the size as the working copy
/// holds it after a cut. Exit 0; 1 on a usage error; 2 when the file cannot be analysed.
int RunIndex(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace tenrec::cli
