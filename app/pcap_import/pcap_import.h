#pragma once
// Import of a USB capture made by another tool (a pcap or pcapng file of USBPcap or Linux
// usbmon packets, also gzip-compressed) as a capture data file of one device. Two passes over
// the file: the first finds the devices and their descriptors, the second writes the records of
// the chosen one straight to the output, so memory does not grow with the capture.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/document/capture_info.h"
#include "app/pcap_import/device_survey.h"
#include "app/pcap_import/record_synthesizer.h"
#include "app/pcap_import/usb_capture_source.h"

namespace tenrec::pcap_import {

struct ImportOptions {
    /// The device to import; by default the one with the most packets.
    std::optional<DeviceAddress> device;
    /// Called now and then during the writing pass with the packets read so far and in all.
    std::function<void(std::uint64_t done, std::uint64_t total)> progress;
    /// Called now and then during the first pass with the bytes of the file read so far and its
    /// size, both as stored (compressed for a gzip-compressed file).
    std::function<void(std::uint64_t done, std::uint64_t total)> surveyProgress;
    /// Set by another thread to stop the import; checked once per packet. A stopped import
    /// leaves no output file.
    const std::atomic<bool>* cancel = nullptr;
};

/// One device of the capture, for the listing of those not imported.
struct DeviceListing {
    DeviceAddress address;
    std::uint64_t packets = 0;
    std::optional<std::uint16_t> vendorId;
    std::optional<std::uint16_t> productId;
};

/// What an import found and did.
struct ImportReport {
    CaptureFormat format = CaptureFormat::UsbPcap;
    std::vector<DeviceListing> devices;  // every device of the capture, by address
    DeviceAddress imported;
    std::uint64_t packets = 0;           // packets in the file
    std::uint64_t devicePackets = 0;     // packets of the imported device
    std::uint64_t truncatedPackets = 0;  // skipped: pseudo-header cut off
    std::uint64_t unknownPackets = 0;    // skipped: nothing to map them to
    std::uint64_t cutPackets = 0;        // kept, but the capture holds fewer bytes than were sent
    std::string readError;               // why reading stopped before the end of the file, if it did
    SynthesisCounts records;
    std::uint64_t streamLength = 0;
    std::uint32_t dataLimit = 0;
    document::DeviceIdentity identity;
};

struct ImportResult {
    bool ok = false;
    bool cancelled = false;  // stopped through ImportOptions::cancel (then !ok)
    std::string error;       // what failed, when !ok
    ImportReport report;
};

/// Imports `input` into the capture data file `output`. A failure leaves `output` as it was
/// (no new file; an existing one untouched). Packets that cannot be read are counted in the
/// report, never fatal.
[[nodiscard]] ImportResult ImportPcap(const std::filesystem::path& input, const std::filesystem::path& output,
                                      const ImportOptions& options = {});

}  // namespace tenrec::pcap_import
