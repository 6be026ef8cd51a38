#pragma once

#include <iosfwd>
#include <span>
#include <string>

namespace tenrec::cli {

/// `info FILE.ZBu [--json]`: the header fields and the number of valid records of a capture.
/// Exit 0; 1 on a usage error; 2 when the file is refused or unreadable (message on `err`).
int RunInfo(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace tenrec::cli
