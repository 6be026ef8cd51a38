#pragma once

#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

#include "app/cli/command.h"

namespace tenrec::cli {

/// The bytes of a small demo capture: a mass-storage device's GET_DESCRIPTOR exchanges on the
/// default pipe and a Bulk-Only INQUIRY (CBW out, data in, CSW in), URBs in the 64-bit layout,
/// behind a fully filled header.
[[nodiscard]] std::vector<std::uint8_t> DemoCaptureBytes();

/// Its name, usage line and summary, declared with its parser.
extern const Command kDemoCommand;

/// `demo -o OUT.ZBu`: writes the demo capture. Exit 0; 1 on a usage error; 2 when the file
/// cannot be written.
int RunDemo(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace tenrec::cli
