#pragma once
// Builds standard descriptors as a device would return them on the wire.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace tenrec::usbsim {

struct EndpointSpec {
    std::uint8_t address = 0;     // bit 7: IN
    std::uint8_t attributes = 0;  // transfer type in bits 0-1
    std::uint16_t maxPacketSize = 64;
    std::uint8_t interval = 0;
};

struct InterfaceSpec {
    std::uint8_t number = 0;
    std::uint8_t alternateSetting = 0;
    std::uint8_t interfaceClass = 0;
    std::uint8_t subClass = 0;
    std::uint8_t protocol = 0;
    std::vector<EndpointSpec> endpoints;
    /// Class-specific descriptors placed between the interface and its endpoints (e.g. HID).
    std::vector<std::uint8_t> classDescriptors;
};

struct DeviceSpec {
    std::uint16_t bcdUsb = 0x0200;
    std::uint8_t deviceClass = 0;
    std::uint8_t deviceSubClass = 0;
    std::uint8_t deviceProtocol = 0;
    std::uint8_t maxPacketSize0 = 64;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t bcdDevice = 0x0100;
    std::uint8_t serialIndex = 3;  // 0: the device has no serial number
};

/// The 18-byte device descriptor, with string indexes 1 (manufacturer), 2 (product) and
/// `serialIndex` (serial number) and one configuration.
[[nodiscard]] std::vector<std::uint8_t> BuildDeviceDescriptor(const DeviceSpec& spec);
/// A whole configuration descriptor (value 1, bus powered, 100 mA) with its interfaces in order.
[[nodiscard]] std::vector<std::uint8_t> BuildConfiguration(std::span<const InterfaceSpec> interfaces);
/// A string descriptor for `text` (UTF-16LE), at most 255 bytes.
[[nodiscard]] std::vector<std::uint8_t> BuildStringDescriptor(std::u16string_view text);

/// What a configuration descriptor says of one interface setting.
struct InterfaceFacts {
    std::uint8_t interfaceClass = 0;
    std::uint8_t subClass = 0;
    std::uint8_t protocol = 0;
    std::vector<EndpointSpec> endpoints;
};
/// Walks a configuration descriptor for the interface descriptor of (number, alternate setting)
/// and its endpoints. False when there is no such setting.
[[nodiscard]] bool FindInterface(std::span<const std::uint8_t> configuration, std::uint8_t number,
                                 std::uint8_t alternateSetting, InterfaceFacts& facts);

}  // namespace tenrec::usbsim
