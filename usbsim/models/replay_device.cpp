#include "usbsim/models/replay_device.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "usbsim/urb_requests.h"

namespace tenrec::usbsim {

using namespace tenrec::kernel;

namespace {

/// What the device is called when the capture holds no product string: the name the other
/// models of its class carry, else "USB Device" with its vendor and product ids, so two replays
/// are told apart.
std::u16string DescriptionOf(const DeviceIdentity& id) {
    switch (id.interfaceClass) {
        case 0x01:
            return u"USB Audio Device";
        case 0x03:
            return u"USB Input Device";
        case 0x08:
            return u"USB Mass Storage Device";
        default:
            break;
    }
    char text[48];
    std::snprintf(text, sizeof text, "USB Device (VID_%04X&PID_%04X)", unsigned{id.vendorId},
                  unsigned{id.productId});
    return {text, text + std::strlen(text)};
}

DeviceIdentity IdentityOf(const ReplayScript& script) {
    const auto& d = script.deviceDescriptor;
    DeviceIdentity id;
    id.vendorId = static_cast<std::uint16_t>(d[8] | (d[9] << 8));
    id.productId = static_cast<std::uint16_t>(d[10] | (d[11] << 8));
    id.revision = static_cast<std::uint16_t>(d[12] | (d[13] << 8));
    id.interfaceClass = script.mainInterface.interfaceClass;
    id.interfaceSubClass = script.mainInterface.interfaceSubClass;
    id.interfaceProtocol = script.mainInterface.interfaceProtocol;
    id.description = script.product.empty() ? DescriptionOf(id) : script.product;
    id.manufacturer = script.manufacturer;
    id.product = script.product;
    id.serial = script.serial;
    return id;
}

}  // namespace

ReplayDevice::ReplayDevice(std::shared_ptr<const ReplayScript> script)
    : UsbDevice(IdentityOf(*script), script->deviceDescriptor, script->configuration),
      m_script(std::move(script)) {}

std::u16string ReplayDevice::ExtraString(std::uint8_t index) const {
    const auto found = m_script->strings.find(index);
    return found == m_script->strings.end() ? std::u16string{} : found->second;
}

void ReplayDevice::Expect(const URB& urb, const ReplayTransfer& transfer, bool released) {
    std::lock_guard lock(m_mutex);
    m_expected[&urb] = {&transfer, released};
}

void ReplayDevice::Release(const URB& urb) {
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_expected.find(&urb);
        if (found == m_expected.end()) return;
        found->second.released = true;
    }
    Wake();
}

void ReplayDevice::Forget(const URB& urb) {
    std::lock_guard lock(m_mutex);
    m_expected.erase(&urb);
}

std::optional<bool> ReplayDevice::Scripted(URB& urb) {
    const ReplayTransfer* t = nullptr;
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_expected.find(&urb);
        if (found == m_expected.end()) return std::nullopt;
        if (!found->second.released) return false;
        t = found->second.transfer;
        m_expected.erase(found);
    }
    // Selections are the bus's own work, done when their completion is due.
    if (t->function == URB_FUNCTION_SELECT_CONFIGURATION || t->function == URB_FUNCTION_SELECT_INTERFACE)
        return std::nullopt;
    const std::uint16_t function = urb.UrbHeader.Function;
    const std::span<std::uint8_t> buffer = TransferBufferOf(urb);
    if (t->in) {
        const std::size_t n = std::min(t->inData.size(), buffer.size());
        if (n != 0) std::memcpy(buffer.data(), t->inData.data(), n);
    }
    // Every transfer-carrying form keeps its length at the same offset.
    urb.UrbControlTransfer.TransferBufferLength =
        std::min<ULONG>(t->actualLength, static_cast<ULONG>(buffer.size()));
    if (function == URB_FUNCTION_ISOCH_TRANSFER) {
        auto& iso = urb.UrbIsochronousTransfer;
        const std::size_t n = std::min<std::size_t>(iso.NumberOfPackets, t->isoPackets.size());
        for (std::size_t i = 0; i < n; ++i) {
            iso.IsoPacket[i].Status = static_cast<USBD_STATUS>(t->isoPackets[i].status);
            if (t->in) iso.IsoPacket[i].Length = t->isoPackets[i].length;
        }
        iso.StartFrame = t->isoStartFrame;
        iso.ErrorCount = t->isoErrorCount;
    }
    if (t->completionFunction == URB_FUNCTION_CONTROL_TRANSFER && t->setup) {
        // As the bus driver does when it sends a descriptor or class request on as a control
        // transfer: the URB comes back as one, its setup packet in place.
        const bool in = t->in;
        urb.UrbHeader.Function = URB_FUNCTION_CONTROL_TRANSFER;
        urb.UrbHeader.Length = sizeof(_URB_CONTROL_TRANSFER);
        std::memcpy(urb.UrbControlTransfer.SetupPacket, t->setup->data(), 8);
        urb.UrbControlTransfer.TransferFlags =
            (in ? USBD_TRANSFER_DIRECTION_IN : 0) | USBD_DEFAULT_PIPE_TRANSFER;
    }
    urb.UrbHeader.Status = static_cast<USBD_STATUS>(t->status);
    return true;
}

}  // namespace tenrec::usbsim
