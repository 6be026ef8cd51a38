#pragma once
// tenrec-cli export-pcap: the listed packets of a capture as a USBPcap pcap file.

#include <iosfwd>
#include <span>
#include <string>

#include "app/cli/command.h"

namespace tenrec::cli {

/// Its name, usage line and summary, declared with its parser.
extern const Command kExportPcapCommand;

/// export-pcap FILE.ZBu -o OUT.pcap [--utc]
[[nodiscard]] int RunExportPcap(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace tenrec::cli
