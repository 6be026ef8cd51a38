#pragma once

#include <iosfwd>
#include <span>
#include <string>

namespace tenrec::cli {

/// `devices [--json]`: scans control devices 0..29 and prints, per device, its number, path,
/// identity, identifiers, texts and monitor state flags. Exit 0, also when there is no
/// device; 1 on a usage error.
int RunDevices(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace tenrec::cli
