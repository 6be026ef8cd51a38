#pragma once
// The header of an imported capture: the device's identity and texts from the descriptors
// the capture shows, the times of its first and last packet, and the settings that let the
// document read every record written.

#include <cstdint>
#include <string_view>

#include "app/document/capture_info.h"
#include "app/pcap_import/device_survey.h"
#include "protocol/system_time.h"

namespace tenrec::pcap_import {

/// Local time of `microseconds` since 1970-01-01 UTC (the header stores local times).
[[nodiscard]] protocol::SystemTime LocalSystemTime(std::uint64_t microseconds) noexcept;

/// The per-record data limit an import uses: the smallest limit the monitor start dialog
/// offers, from the default 65536 up, that holds `largestData` bytes; at most 1048576.
[[nodiscard]] std::uint32_t ImportDataLimit(std::size_t largestData) noexcept;

/// The header contents for `device` at `address`, imported from the file named `sourceName`
/// of the format named `formatName`, with records holding at most `dataLimit` data bytes.
[[nodiscard]] document::CaptureInfo ImportedCaptureInfo(const DeviceSummary& device, DeviceAddress address,
                                                        std::string_view sourceName,
                                                        std::string_view formatName, std::uint32_t dataLimit);

}  // namespace tenrec::pcap_import
