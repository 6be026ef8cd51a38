#pragma once
// tenrec-cli export-pcap: the listed packets of a capture as a USBPcap pcap file.

#include <iosfwd>
#include <span>
#include <string>

namespace tenrec::cli {

/// export-pcap FILE.ZBu -o OUT.pcap [--utc]
[[nodiscard]] int RunExportPcap(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace tenrec::cli
