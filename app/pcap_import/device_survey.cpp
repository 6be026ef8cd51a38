/*
 * Builds per-device summaries from decoded USB events in a single pass. Add counts each packet
 * against its device and keeps the pipe type of every non-control endpoint. A control submission
 * stores its setup packet under a key made of the device, URB id and endpoint number. The matching
 * completion takes that setup back and hands it to LearnDescriptor with the returned data.
 * LearnDescriptor reads vendor and product IDs, string indexes, interfaces, endpoints and string
 * texts from standard GET_DESCRIPTOR replies.
 */
#include "app/pcap_import/device_survey.h"

#include <algorithm>

namespace tenrec::pcap_import {
namespace {

// When the pending map is full, Add drops the entry with the smallest key, not necessarily the
// oldest one.
constexpr std::size_t kMaxPendingSetups = 4096;
constexpr std::size_t kMaxStrings = 32;

constexpr std::uint8_t kGetDescriptorRequestType = 0x80;
constexpr std::uint8_t kGetDescriptor = 6;
constexpr std::uint8_t kDeviceDescriptor = 1;
constexpr std::uint8_t kConfigurationDescriptor = 2;
constexpr std::uint8_t kStringDescriptor = 3;
constexpr std::uint8_t kInterfaceDescriptor = 4;
constexpr std::uint8_t kEndpointDescriptor = 5;

constexpr std::uint8_t kMassStorageClass = 0x08;
constexpr std::uint8_t kBulkOnlyProtocol = 0x50;

// Masking bit 7 gives a submission on 0x00 and a completion on 0x80 the same key, 0.
std::uint8_t EndpointKey(const UsbEvent& event) noexcept {
    // A control transfer's completion may show the endpoint with the data stage's direction.
    return event.transfer == TransferType::Control ? static_cast<std::uint8_t>(event.endpoint & 0x7F)
                                                   : event.endpoint;
}

}  // namespace

// Interfaces are searched in descriptor order; without a Bulk-Only one the first interface is
// returned, and nullopt when there are none.
std::optional<InterfaceInfo> DeviceSummary::MainInterface() const noexcept {
    const auto bulkOnly = std::find_if(interfaces.begin(), interfaces.end(), [](const InterfaceInfo& i) {
        return i.interfaceClass == kMassStorageClass && i.interfaceProtocol == kBulkOnlyProtocol;
    });
    if (bulkOnly != interfaces.end()) return *bulkOnly;
    if (interfaces.empty()) return std::nullopt;
    return interfaces.front();
}

std::u16string DeviceSummary::String(std::uint8_t index) const {
    const auto it = strings.find(index);
    return it == strings.end() ? std::u16string{} : it->second;
}

void ParseConfigurationDescriptor(protocol::ByteSpan bytes, std::vector<InterfaceInfo>& interfaces,
                                  std::vector<EndpointInfo>& endpoints) {
    std::size_t at = 0;
    // Each descriptor begins with its length and its type. A length below 2 would stop the walk
    // from advancing, so the loop stops there, and also at a descriptor that runs past the end.
    while (at + 2 <= bytes.size()) {
        const std::uint8_t length = bytes[at];
        const std::uint8_t type = bytes[at + 1];
        if (length < 2 || at + length > bytes.size()) return;
        const protocol::ByteSpan d = bytes.subspan(at, length);
        if (type == kInterfaceDescriptor && length >= 9) {
            // The bytes used are the standard interface descriptor fields: number, alternate
            // setting, class, subclass and protocol.
            interfaces.push_back({d[2], d[3], d[5], d[6], d[7]});
        } else if (type == kEndpointDescriptor && length >= 7) {
            // Bits 0..1 of bmAttributes give the pipe type.
            endpoints.push_back({d[2], static_cast<std::uint8_t>(d[3] & 0x03)});
        }
        at += length;
    }
}

void DeviceSurvey::LearnDescriptor(DeviceSummary& device, const std::array<std::uint8_t, 8>& setup,
                                   protocol::ByteSpan data) {
    // Only standard device-to-host GET_DESCRIPTOR requests are used. wValue's low byte is the
    // descriptor index and its high byte is the descriptor type.
    if (setup[0] != kGetDescriptorRequestType || setup[1] != kGetDescriptor) return;
    const std::uint8_t index = setup[2];
    switch (setup[3]) {
        case kDeviceDescriptor:
            // As the filter learns it: the first, 8-byte read of enumeration does not count.
            if (data.size() >= 12) {
                // idVendor is at offset 8 and idProduct at offset 10. The string indexes
                // iManufacturer, iProduct and iSerialNumber are at offsets 14 to 16.
                device.vendorId = protocol::ReadLe<std::uint16_t>(data, 8);
                device.productId = protocol::ReadLe<std::uint16_t>(data, 10);
            }
            if (data.size() >= 17) {
                device.manufacturerIndex = data[14];
                device.productIndex = data[15];
                device.serialIndex = data[16];
            }
            return;
        case kConfigurationDescriptor: {
            std::vector<InterfaceInfo> interfaces;
            std::vector<EndpointInfo> endpoints;
            ParseConfigurationDescriptor(data, interfaces, endpoints);
            // The first, 9-byte read of enumeration holds no interface.
            if (interfaces.empty()) return;
            device.interfaces = std::move(interfaces);
            device.endpoints = std::move(endpoints);
            return;
        }
        case kStringDescriptor: {
            // Index 0 holds the language list rather than text, so it is skipped.
            if (index == 0 || data.size() < 2 || data[1] != kStringDescriptor) return;
            // Once 32 strings are held, only indexes already present may be replaced.
            if (device.strings.size() >= kMaxStrings && !device.strings.contains(index)) return;
            // The reply's own length byte bounds the text. For example, bytes 06 03 41 00 42 00
            // give u"AB"; an odd byte left at the end is dropped.
            const std::size_t end = std::min<std::size_t>(data[0], data.size());
            std::u16string text;
            for (std::size_t i = 2; i + 1 < end; i += 2) {
                text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
            }
            device.strings[index] = std::move(text);
            return;
        }
        default:
            return;
    }
}

void DeviceSurvey::Add(const UsbEvent& event) {
    const DeviceAddress address{event.bus, event.device};
    DeviceSummary& device = m_devices[address];
    // firstTime comes from the first packet seen, while lastTime is the latest time seen.
    if (device.packets == 0) device.firstTime = event.timeMicroseconds;
    ++device.packets;
    device.lastTime = std::max(device.lastTime, event.timeMicroseconds);
    device.largestData = std::max(device.largestData, event.data.size());
    if (event.transfer != TransferType::Control && event.transfer != TransferType::Unknown) {
        // Stores the TransferType's numeric value under the endpoint address, with the direction
        // bit kept.
        device.pipeTypes[event.endpoint] = static_cast<std::uint8_t>(event.transfer);
    }

    if (event.transfer != TransferType::Control) return;
    const auto key = std::make_tuple(address, event.id, EndpointKey(event));
    if (event.kind == EventKind::Submission) {
        if (!event.setup) return;
        if (m_pendingSetups.size() >= kMaxPendingSetups) m_pendingSetups.erase(m_pendingSetups.begin());
        m_pendingSetups[key] = *event.setup;
        return;
    }
    const auto it = m_pendingSetups.find(key);
    if (it == m_pendingSetups.end()) return;
    // A USBPcap completion may come as a data stage and a status stage; the first has the data.
    if (!event.data.empty()) LearnDescriptor(device, it->second, event.data);
    // The entry is erased even when there was no data, so a later status stage with the same key
    // finds nothing.
    m_pendingSetups.erase(it);
}

std::optional<DeviceAddress> DeviceSurvey::Busiest() const noexcept {
    std::optional<DeviceAddress> best;
    std::uint64_t most = 0;
    for (const auto& [address, device] : m_devices) {
        // Because of the strict comparison, the earliest device in map order wins a tie.
        if (device.packets > most) {
            most = device.packets;
            best = address;
        }
    }
    return best;
}

}  // namespace tenrec::pcap_import
