#pragma once
// The listed packets of a capture as a pcap file of link type 249 (USBPcap): one packet per
// record, in list order, time-stamped with the capture's start time plus the record's TimeStamp.

#include <cstdint>
#include <filesystem>

#include "app/document/tenrec_doc.h"
#include "app/export_common/export_result.h"
#include "app/pcap/capture_clock.h"

namespace tenrec::pcap {

/// Largest packet written whole. libpcap refuses USBPcap packets beyond 1 MiB, so a record
/// that holds more data (the per-URB limit goes up to 1 MiB, plus the pseudo-header) is cut
/// here; its original length still tells the full size.
inline constexpr std::uint32_t kExportSnapLen = 1u << 20;

struct PcapExportOptions {
    StartTimeZone startTimeZone = StartTimeZone::Local;
};

/// Writes the listed packets of `doc` to `path`, stopping at the first row without a record
/// and leaving out records that are not usable (as the packet CSV does). Nothing happens when
/// the document lists no packet. `lines` of the result counts the packets written.
[[nodiscard]] exporting::ExportResult ExportPcap(document::CTenrecDoc& doc, const std::filesystem::path& path,
                                                 const PcapExportOptions& options = {},
                                                 exporting::ProgressHook progress = {});

}  // namespace tenrec::pcap
