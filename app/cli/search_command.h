#pragma once

#include <iosfwd>
#include <span>
#include <string>

#include "app/cli/command.h"

namespace tenrec::cli {

/// Its name, usage line and summary, declared with its parser.
extern const Command kSearchCommand;

/// `search FILE.ZBu --kind K [--from ROW] [--up] [--count N] [criteria] [--json]`: opens the
/// capture as the window does (its filter, setup-packet settings and trigger data pattern),
/// runs one search or jump from the selected row ROW (-1: nothing selected), then N-1
/// repeats (F3, or Ctrl+F3 with --up), and prints per run the selected row after a find or
/// "none"; with --json one object per run. Exit 0; 1 on a usage error; 2 when the file is
/// refused.
int RunSearch(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace tenrec::cli
