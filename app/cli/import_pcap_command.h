#pragma once

#include <iosfwd>
#include <span>
#include <string>

#include "app/cli/command.h"

namespace tenrec::cli {

/// Its name, usage line and summary, declared with its parser.
extern const Command kImportPcapCommand;

/// `import-pcap IN.pcap|IN.pcapng[.gz] -o OUT.ZBu [--device BUS.ADDR]`: a USBPcap or Linux usbmon
/// capture as a capture data file of one device (by default the one with the most packets).
int RunImportPcap(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace tenrec::cli
