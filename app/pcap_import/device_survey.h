#pragma once
// The first pass over a capture: which devices it holds, how many packets each has, the
// time span of each, and what their device, configuration and string descriptors say.
// Memory grows with the number of devices and descriptors, not with the capture.

#include <array>
#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/pcap_import/usb_event.h"

namespace tenrec::pcap_import {

/// A device of a capture: its bus and its address on that bus.
struct DeviceAddress {
    std::uint16_t bus = 0;
    std::uint16_t device = 0;

    friend auto operator<=>(const DeviceAddress&, const DeviceAddress&) = default;
};

/// An interface (alternate setting) of the configuration descriptor.
struct InterfaceInfo {
    std::uint8_t number = 0;
    std::uint8_t alternateSetting = 0;
    std::uint8_t interfaceClass = 0;
    std::uint8_t interfaceSubClass = 0;
    std::uint8_t interfaceProtocol = 0;
};

/// An endpoint of the configuration descriptor.
struct EndpointInfo {
    std::uint8_t address = 0;   // bit 7 = IN
    std::uint8_t pipeType = 0;  // bmAttributes bits 0..1: the USBD pipe type
};

/// What the capture shows of one device.
struct DeviceSummary {
    std::uint64_t packets = 0;    // decoded packets addressed to it
    std::uint64_t firstTime = 0;  // microseconds since 1970-01-01 UTC
    std::uint64_t lastTime = 0;
    std::size_t largestData = 0;  // most data bytes one packet carries
    std::optional<std::uint16_t> vendorId;
    std::optional<std::uint16_t> productId;
    std::uint8_t manufacturerIndex = 0;  // string descriptor indexes of the device descriptor
    std::uint8_t productIndex = 0;
    std::uint8_t serialIndex = 0;
    std::vector<InterfaceInfo> interfaces;  // of the last configuration descriptor read whole
    std::vector<EndpointInfo> endpoints;
    std::map<std::uint8_t, std::u16string> strings;  // string descriptors by index (not 0)
    /// Pipe type of every endpoint a packet of the capture names, wherever in the capture: the
    /// filter knows its pipes from the configuration on, before any transfer on them.
    std::map<std::uint8_t, std::uint8_t> pipeTypes;

    /// The interface a capture file header names: a Bulk-Only mass-storage interface when the
    /// device has one (so its transfers decode as such), else the first interface.
    [[nodiscard]] std::optional<InterfaceInfo> MainInterface() const noexcept;
    /// The string descriptor `index`, or an empty text.
    [[nodiscard]] std::u16string String(std::uint8_t index) const;
};

class DeviceSurvey {
public:
    /// Takes one packet into account.
    void Add(const UsbEvent& event);

    [[nodiscard]] const std::map<DeviceAddress, DeviceSummary>& Devices() const noexcept { return m_devices; }

    /// The device with the most packets (the lowest address among equals); nullopt when none.
    [[nodiscard]] std::optional<DeviceAddress> Busiest() const noexcept;

private:
    void LearnDescriptor(DeviceSummary& device, const std::array<std::uint8_t, 8>& setup,
                         protocol::ByteSpan data);

    std::map<DeviceAddress, DeviceSummary> m_devices;
    // Setup packets of control requests awaiting their completion, by device, URB id and
    // endpoint number; bounded, since a request may never complete.
    std::map<std::tuple<DeviceAddress, std::uint64_t, std::uint8_t>, std::array<std::uint8_t, 8>>
        m_pendingSetups;
};

/// Parses a configuration descriptor (with its interface and endpoint descriptors) into
/// `interfaces` and `endpoints`; stops at the first malformed descriptor.
void ParseConfigurationDescriptor(protocol::ByteSpan bytes, std::vector<InterfaceInfo>& interfaces,
                                  std::vector<EndpointInfo>& endpoints);

}  // namespace tenrec::pcap_import
