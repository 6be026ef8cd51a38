/*
 * A base device model that answers USB standard requests from its device descriptor, configuration
 * and identity strings. It keeps the state those requests change (configuration value, alternate
 * settings, halted endpoints, remote wakeup) under m_stateMutex. Control passes standard requests
 * to StandardRequest and the rest to ClassOrVendorRequest, while Transfer and Isochronous check
 * the endpoint first. The virtual hooks for class, vendor, endpoint, isochronous and extra-string
 * traffic stall, refuse or return nothing by default, so a derived model supplies only what its
 * device does.
 */
#include "usbsim/usb_device.h"

#include <algorithm>
#include <cstring>

#include "usbsim/descriptor_builder.h"

namespace tenrec::usbsim {

using namespace tenrec::kernel;

namespace {

// Standard request, feature and recipient codes of the USB specification.
constexpr std::uint8_t kRequestGetStatus = 0;
constexpr std::uint8_t kRequestClearFeature = 1;
constexpr std::uint8_t kRequestSetFeature = 3;
constexpr std::uint8_t kRequestGetDescriptor = 6;
constexpr std::uint8_t kRequestSetDescriptor = 7;
constexpr std::uint8_t kRequestGetConfiguration = 8;
constexpr std::uint8_t kRequestSetConfiguration = 9;
constexpr std::uint8_t kRequestGetInterface = 10;
constexpr std::uint8_t kRequestSetInterface = 11;
constexpr std::uint16_t kFeatureEndpointHalt = 0;
constexpr std::uint16_t kFeatureRemoteWakeup = 1;
constexpr std::uint8_t kRecipientDevice = 0;
constexpr std::uint8_t kRecipientInterface = 1;
constexpr std::uint8_t kRecipientEndpoint = 2;

}  // namespace

// Copies as much as fits and reports that count, so an 18-byte descriptor copied into an 8-byte
// buffer returns 8.
std::uint32_t CopyOut(std::span<const std::uint8_t> source, std::span<std::uint8_t> data) {
    const std::size_t n = std::min(source.size(), data.size());
    if (n != 0) std::memcpy(data.data(), source.data(), n);
    return static_cast<std::uint32_t>(n);
}

UsbDevice::UsbDevice(DeviceIdentity identity, std::vector<std::uint8_t> deviceDescriptor,
                     std::vector<std::uint8_t> configuration)
    : m_identity(std::move(identity)),
      m_deviceDescriptor(std::move(deviceDescriptor)),
      m_configuration(std::move(configuration)) {}

TransferResult UsbDevice::Control(const SetupPacket& setup, std::span<std::uint8_t> data) {
    // The host's buffer is clipped to wLength, so a 255-byte buffer with wLength 18 receives at
    // most 18 bytes.
    if (data.size() > setup.wLength) data = data.first(setup.wLength);
    // Type 0 is a standard request; class and vendor types go straight to the hook.
    if (setup.Type() == 0) return StandardRequest(setup, data);
    return ClassOrVendorRequest(setup, data);
}

TransferResult UsbDevice::Transfer(std::uint8_t endpoint, std::span<std::uint8_t> data) {
    // An endpoint absent from the configuration is reported as an invalid pipe before its halt
    // state is looked at.
    if (!HasEndpoint(endpoint)) return TransferResult::Error(USBD_STATUS_INVALID_PIPE_HANDLE);
    if (Halted(endpoint)) return TransferResult::Error(USBD_STATUS_ENDPOINT_HALTED);
    return EndpointTransfer(endpoint, data);
}

TransferResult UsbDevice::Isochronous(std::uint8_t endpoint, std::span<std::uint8_t> data,
                                      std::span<IsoPacket> packets) {
    // Isochronous endpoints are not checked for a halt.
    if (!HasEndpoint(endpoint)) return TransferResult::Error(USBD_STATUS_INVALID_PIPE_HANDLE);
    return IsochronousTransfer(endpoint, data, packets);
}

void UsbDevice::ClearHalt(std::uint8_t endpoint) {
    std::lock_guard lock(m_stateMutex);
    // Leaves a false entry rather than erasing it; Halted treats both cases alike.
    m_halted[endpoint] = false;
}

bool UsbDevice::Halted(std::uint8_t endpoint) const {
    std::lock_guard lock(m_stateMutex);
    const auto found = m_halted.find(endpoint);
    // Endpoints never halted have no entry and count as running.
    return found != m_halted.end() && found->second;
}

void UsbDevice::Halt(std::uint8_t endpoint) {
    std::lock_guard lock(m_stateMutex);
    m_halted[endpoint] = true;
}

void UsbDevice::SetConfiguration(std::uint8_t value) {
    // Any value is accepted without checking the configuration, and the alternate settings and
    // halts are reset with it.
    std::lock_guard lock(m_stateMutex);
    m_configurationValue = value;
    m_alternate.clear();
    m_halted.clear();
}

void UsbDevice::SetInterface(std::uint8_t interfaceNumber, std::uint8_t alternateSetting) {
    {
        std::lock_guard lock(m_stateMutex);
        m_alternate[interfaceNumber] = alternateSetting;
    }
    // The hook runs after the lock is released, so it runs without m_stateMutex held.
    OnInterfaceSelected(interfaceNumber, alternateSetting);
}

bool UsbDevice::HasEndpoint(std::uint8_t endpoint) const {
    const auto& c = m_configuration;
    // Walks the descriptors by their bLength and stops on a length under 2 or when fewer than
    // three bytes are left. Type 5 is an endpoint descriptor, and its byte 2 is the endpoint
    // address. Endpoints of every alternate setting in the configuration are found.
    for (std::size_t at = 0; at + 2 < c.size() && c[at] >= 2; at += c[at]) {
        if (c[at + 1] == 5 && c[at + 2] == endpoint) return true;
    }
    return false;
}

TransferResult UsbDevice::StandardRequest(const SetupPacket& setup, std::span<std::uint8_t> data) {
    switch (setup.bRequest) {
        case kRequestGetDescriptor:
            return GetDescriptor(setup, data);
        case kRequestSetDescriptor:
            return TransferResult::Stall();  // descriptors are read-only here, as on most devices
        case kRequestGetStatus: {
            std::uint8_t status[2] = {0, 0};
            if (setup.Recipient() == kRecipientEndpoint) {
                // Endpoint status bit 0 is the halt and device status bit 1 (value 2) is remote
                // wakeup; an interface reads two zero bytes.
                status[0] = Halted(static_cast<std::uint8_t>(setup.wIndex)) ? 1 : 0;
            } else if (setup.Recipient() == kRecipientDevice) {
                std::lock_guard lock(m_stateMutex);
                status[0] = m_remoteWakeup ? 2 : 0;
            }
            return TransferResult::Ok(CopyOut(status, data));
        }
        case kRequestClearFeature:
        case kRequestSetFeature: {
            const bool set = setup.bRequest == kRequestSetFeature;
            if (setup.Recipient() == kRecipientEndpoint && setup.wValue == kFeatureEndpointHalt) {
                const auto endpoint = static_cast<std::uint8_t>(setup.wIndex);
                if (set) {
                    Halt(endpoint);
                } else {
                    ClearHalt(endpoint);
                }
                return TransferResult::Ok(0);
            }
            if (setup.Recipient() == kRecipientDevice && setup.wValue == kFeatureRemoteWakeup) {
                std::lock_guard lock(m_stateMutex);
                m_remoteWakeup = set;
                return TransferResult::Ok(0);
            }
            // Interface features are accepted and have no effect; any other feature stalls.
            if (setup.Recipient() == kRecipientInterface) return TransferResult::Ok(0);
            return TransferResult::Stall();
        }
        case kRequestGetConfiguration: {
            std::uint8_t value[1];
            {
                std::lock_guard lock(m_stateMutex);
                value[0] = m_configurationValue;
            }
            return TransferResult::Ok(CopyOut(value, data));
        }
        case kRequestSetConfiguration:
            // The low byte of wValue is the configuration value.
            SetConfiguration(static_cast<std::uint8_t>(setup.wValue));
            return TransferResult::Ok(0);
        case kRequestGetInterface: {
            std::uint8_t value[1] = {0};
            {
                std::lock_guard lock(m_stateMutex);
                const auto found = m_alternate.find(static_cast<std::uint8_t>(setup.wIndex));
                // An interface whose alternate setting was never set reads 0.
                if (found != m_alternate.end()) value[0] = found->second;
            }
            return TransferResult::Ok(CopyOut(value, data));
        }
        case kRequestSetInterface:
            // wIndex names the interface and wValue the alternate setting.
            SetInterface(static_cast<std::uint8_t>(setup.wIndex), static_cast<std::uint8_t>(setup.wValue));
            return TransferResult::Ok(0);
        default:
            // Unknown standard request codes fall through to the class or vendor hook.
            return ClassOrVendorRequest(setup, data);
    }
}

TransferResult UsbDevice::GetDescriptor(const SetupPacket& setup, std::span<std::uint8_t> data) {
    const auto type = static_cast<std::uint8_t>(setup.wValue >> 8);
    const auto index = static_cast<std::uint8_t>(setup.wValue & 0xFF);
    // Descriptor requests to an interface or endpoint go to the hook, where a derived model may
    // answer them.
    if (setup.Recipient() != kRecipientDevice) return ClassOrVendorRequest(setup, data);
    switch (type) {
        case 1:
            return TransferResult::Ok(CopyOut(m_deviceDescriptor, data));
        case 2:
            // Only one configuration is held, so any other index stalls.
            if (index != 0) return TransferResult::Stall();
            return TransferResult::Ok(CopyOut(m_configuration, data));
        case 3: {
            if (index == 0) {
                // String descriptor 0: length 4, type 3 and one two-byte language id.
                static constexpr std::uint8_t kLanguages[] = {4, 3, 0x09, 0x04};
                return TransferResult::Ok(CopyOut(kLanguages, data));
            }
            std::u16string text;
            switch (index) {
                case 1:
                    text = m_identity.manufacturer;
                    break;
                case 2:
                    text = m_identity.product;
                    break;
                case 3:
                    text = m_identity.serial;
                    break;
                default:
                    // Indices above 3 come from the derived model; an empty string means the index
                    // is absent, and the request stalls.
                    text = ExtraString(index);
                    break;
            }
            if (text.empty()) return TransferResult::Stall();
            return TransferResult::Ok(CopyOut(BuildStringDescriptor(text), data));
        }
        case 6:  // device qualifier: a full-speed-only device stalls it
        default:
            return TransferResult::Stall();
    }
}

TransferResult UsbDevice::ClassOrVendorRequest(const SetupPacket&, std::span<std::uint8_t>) {
    return TransferResult::Stall();
}

TransferResult UsbDevice::EndpointTransfer(std::uint8_t, std::span<std::uint8_t>) {
    return TransferResult::Stall();
}

TransferResult UsbDevice::IsochronousTransfer(std::uint8_t, std::span<std::uint8_t>, std::span<IsoPacket>) {
    return TransferResult::Error(USBD_STATUS_NOT_SUPPORTED);
}

std::u16string UsbDevice::ExtraString(std::uint8_t) const { return {}; }

std::optional<bool> UsbDevice::Scripted(URB&) { return std::nullopt; }

void UsbDevice::OnInterfaceSelected(std::uint8_t, std::uint8_t) {}

}  // namespace tenrec::usbsim
