#pragma once

#include <iosfwd>
#include <span>
#include <string>

#include "app/cli/command.h"

namespace tenrec::cli {

/// Its name, usage line and summary, declared with its parser.
extern const Command kDevicesCommand;

/// `devices [--json]`: scans control devices 0..29 and prints, per device, its number, path,
/// identity, identifiers, texts and monitor state flags. Exit 0, also when there is no
/// device; 1 on a usage error.
int RunDevices(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace tenrec::cli
