/*
 * Encodes USB device, configuration and string descriptors as little-endian byte vectors in the
 * standard layouts. FindInterface reads a configuration such as BuildConfiguration produces and
 * recovers one interface setting's class codes and endpoints. Multi-byte fields are written with
 * PutU16, and the configuration's total length is patched in once all interfaces are appended.
 */
#include "usbsim/descriptor_builder.h"

#include <algorithm>

namespace tenrec::usbsim {

namespace {

// Little-endian, low byte first: 0x0200 becomes 0x00 then 0x02.
void PutU16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

}  // namespace

std::vector<std::uint8_t> BuildDeviceDescriptor(const DeviceSpec& spec) {
    // bLength 18 and bDescriptorType 1 (device).
    std::vector<std::uint8_t> out{18, 1};
    PutU16(out, spec.bcdUsb);
    out.push_back(spec.deviceClass);
    out.push_back(spec.deviceSubClass);
    out.push_back(spec.deviceProtocol);
    out.push_back(spec.maxPacketSize0);
    PutU16(out, spec.vendorId);
    PutU16(out, spec.productId);
    PutU16(out, spec.bcdDevice);
    // Manufacturer string 1, product string 2, the serial index, then one configuration.
    out.insert(out.end(), {1, 2, spec.serialIndex, 1});
    return out;
}

std::vector<std::uint8_t> BuildConfiguration(std::span<const InterfaceSpec> interfaces) {
    std::uint8_t interfaceCount = 0;
    for (const InterfaceSpec& spec : interfaces) {
        // bNumInterfaces is the highest interface number plus one, so alternate settings of one
        // interface are not counted twice: interfaces 0 alt 0, 0 alt 1 and 1 alt 0 give 2.
        interfaceCount = std::max(interfaceCount, static_cast<std::uint8_t>(spec.number + 1));
    }
    // Bytes 2 and 3 reserve room for wTotalLength. The rest are configuration value 1, no string,
    // attributes 0x80 (bus powered), and max power 50 in 2 mA units.
    std::vector<std::uint8_t> out{9, 2, 0, 0, interfaceCount, 1, 0, 0x80, 50};
    for (const InterfaceSpec& spec : interfaces) {
        out.insert(out.end(), {9, 4, spec.number, spec.alternateSetting,
                               static_cast<std::uint8_t>(spec.endpoints.size()), spec.interfaceClass,
                               spec.subClass, spec.protocol, 0});
        // Class descriptors go right after their interface descriptor and before its endpoint
        // descriptors.
        out.insert(out.end(), spec.classDescriptors.begin(), spec.classDescriptors.end());
        for (const EndpointSpec& endpoint : spec.endpoints) {
            out.insert(out.end(), {7, 5, endpoint.address, endpoint.attributes});
            PutU16(out, endpoint.maxPacketSize);
            out.push_back(endpoint.interval);
        }
    }
    // Total length counts every byte appended: one interface with one endpoint gives 9 + 9 + 7 =
    // 25.
    out[2] = static_cast<std::uint8_t>(out.size() & 0xFF);
    out[3] = static_cast<std::uint8_t>(out.size() >> 8);
    return out;
}

std::vector<std::uint8_t> BuildStringDescriptor(std::u16string_view text) {
    // Capped at 126 code units so that bLength (2 + 252 = 254) fits one byte.
    const std::size_t chars = std::min<std::size_t>(text.size(), 126);
    std::vector<std::uint8_t> out{static_cast<std::uint8_t>(2 + chars * 2), 3};
    for (std::size_t i = 0; i < chars; ++i) PutU16(out, static_cast<std::uint16_t>(text[i]));
    return out;
}

bool FindInterface(std::span<const std::uint8_t> configuration, std::uint8_t number,
                   std::uint8_t alternateSetting, InterfaceFacts& facts) {
    bool inside = false;
    bool found = false;
    std::size_t at = 0;
    // Walks descriptor by descriptor using each bLength; a header needs at least two bytes.
    while (at + 2 <= configuration.size()) {
        const std::uint8_t length = configuration[at];
        const std::uint8_t type = configuration[at + 1];
        // A length under 2 would never advance, and one past the end would read out of bounds, so
        // either stops the walk.
        if (length < 2 || at + length > configuration.size()) break;
        if (type == 4 && length >= 9) {
            // The next interface descriptor after the match ends its endpoint list.
            if (inside) break;
            inside = configuration[at + 2] == number && configuration[at + 3] == alternateSetting;
            if (inside) {
                found = true;
                facts.interfaceClass = configuration[at + 5];
                facts.subClass = configuration[at + 6];
                facts.protocol = configuration[at + 7];
                // Endpoints left in `facts` from an earlier call are dropped once a match is seen.
                facts.endpoints.clear();
            }
        } else if (type == 5 && length >= 7 && inside) {
            facts.endpoints.push_back(
                {configuration[at + 2], configuration[at + 3],
                 static_cast<std::uint16_t>(configuration[at + 4] | (configuration[at + 5] << 8)),
                 configuration[at + 6]});
        }
        at += length;
    }
    return found;
}

}  // namespace tenrec::usbsim
