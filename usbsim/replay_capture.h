#pragma once
// One device of a pcap or pcapng USB capture (usbmon or USBPcap), surveyed for a replay: the
// descriptors the capture holds (or plausible ones built from its traffic) and the endpoints
// its traffic uses. The transfers themselves are read as the replay consumes them
// (replay_feed.h), so memory does not grow with the capture. The packet decoding is the import's.

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/decode/urb_view.h"
#include "app/pcap_import/device_survey.h"
#include "app/pcap_import/usb_event.h"

namespace tenrec::usbsim {

/// One URB of the capture: what its submission asked and how its completion ended.
struct ReplayTransfer {
    std::uint16_t function = 0;  // URB function (the capture's, or the one usbmon's type stands for)
    std::uint8_t endpoint = 0;   // address, bit 7 = IN
    pcap_import::TransferType transfer = pcap_import::TransferType::Unknown;
    std::optional<std::array<std::uint8_t, 8>> setup;
    bool in = false;                  // direction of the data stage
    std::uint32_t requestLength = 0;  // buffer the submission names
    std::vector<std::uint8_t> outData;
    bool submitted = false;  // the capture shows the submission
    bool completed = false;  // the capture shows the completion
    /// The function the completion states when it differs (the bus driver turned a descriptor
    /// request into a control transfer on its way).
    std::optional<std::uint16_t> completionFunction;
    std::uint32_t status = 0;  // USBD status of the completion
    std::uint32_t actualLength = 0;
    std::vector<std::uint8_t> inData;
    std::uint32_t isoStartFrame = 0;
    std::uint32_t isoErrorCount = 0;
    std::vector<decode::IsoPacketDescriptor> isoPackets;

    /// Bytes the URB's buffer needs to hold what the submission sends and the completion gets.
    [[nodiscard]] std::uint32_t BufferLength() const noexcept;
};

/// One side of a transfer, in capture order.
struct ReplayStep {
    bool completion = false;
    std::uint64_t transfer = 0;          // the feed's number of the transfer
    std::uint64_t timeMicroseconds = 0;  // capture time
};

/// What a replayed (or tapped) device is: the capture's file, when it is one, and the device's
/// descriptors and strings.
struct ReplayScript {
    std::filesystem::path file;
    pcap_import::DeviceAddress device;
    /// Endpoints the traffic uses, with their transfer type (USBD pipe type): the replay opens a
    /// pipe for each, selecting the alternate setting that has it.
    std::map<std::uint8_t, std::uint8_t> endpoints;
    std::vector<std::uint8_t> deviceDescriptor;  // 18 bytes
    std::vector<std::uint8_t> configuration;     // whole configuration descriptor
    std::map<std::uint8_t, std::u16string> strings;
    std::u16string manufacturer;
    std::u16string product;
    std::u16string serial;
    pcap_import::InterfaceInfo mainInterface;
    /// What was made up because the capture does not show it (for the user, on stderr).
    std::vector<std::string> notes;
};

/// Surveys `path` (one pass) for device `device` (bus, address), by default the one with the
/// most packets. nullopt with `error` when the file cannot be read as a USB capture or holds no
/// such device.
[[nodiscard]] std::optional<ReplayScript> LoadReplayScript(const std::filesystem::path& path,
                                                           std::optional<pcap_import::DeviceAddress> device,
                                                           std::string& error);

/// Parses "BUS.ADDR"; nullopt when it is not one.
[[nodiscard]] std::optional<pcap_import::DeviceAddress> ParseDeviceAddress(std::string_view text);

/// Manufacturer, product, serial and main interface from the descriptors and strings.
void FillIdentityTexts(ReplayScript& script);

}  // namespace tenrec::usbsim
