#pragma once
// A virtual USB device as the bus sees it: descriptors, standard requests on the
// default pipe, endpoint halt state, and the transfers its model answers. Models
// derive from UsbDevice and override the class, vendor and endpoint hooks.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/kernel/urb.h"
#include "platform/kernel/usbd.h"

namespace tenrec::usbsim {

/// The eight bytes of a control request's setup stage.
struct SetupPacket {
    std::uint8_t bmRequestType = 0;
    std::uint8_t bRequest = 0;
    std::uint16_t wValue = 0;
    std::uint16_t wIndex = 0;
    std::uint16_t wLength = 0;

    [[nodiscard]] bool In() const noexcept { return (bmRequestType & 0x80) != 0; }
    [[nodiscard]] std::uint8_t Type() const noexcept {
        return static_cast<std::uint8_t>((bmRequestType >> 5) & 3);
    }
    [[nodiscard]] std::uint8_t Recipient() const noexcept {
        return static_cast<std::uint8_t>(bmRequestType & 0x1F);
    }
};

/// How the device answered one transfer.
struct TransferResult {
    kernel::USBD_STATUS status = kernel::USBD_STATUS_SUCCESS;
    std::uint32_t actualLength = 0;
    /// The device has nothing to send yet (an interrupt IN without a report): the bus keeps
    /// the transfer pending and asks again when the device says it has data.
    bool notReady = false;

    static TransferResult Ok(std::uint32_t length) { return {kernel::USBD_STATUS_SUCCESS, length, false}; }
    static TransferResult Stall() { return {kernel::USBD_STATUS_STALL_PID, 0, false}; }
    static TransferResult Error(kernel::USBD_STATUS status) { return {status, 0, false}; }
    static TransferResult NotReady() { return {kernel::USBD_STATUS_PENDING, 0, true}; }
};

/// One isochronous packet of a transfer: where it lies in the buffer and how it ended.
struct IsoPacket {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;  // in: the packet's room; out: bytes transferred
    kernel::USBD_STATUS status = kernel::USBD_STATUS_SUCCESS;
};

/// Plug and Play identity and texts the bus reports for the device.
struct DeviceIdentity {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t revision = 0x0100;
    std::uint8_t interfaceClass = 0;
    std::uint8_t interfaceSubClass = 0;
    std::uint8_t interfaceProtocol = 0;
    std::u16string description;   // device text and DevicePropertyDeviceDescription
    std::u16string manufacturer;  // DevicePropertyManufacturer and string descriptor
    std::u16string product;       // string descriptor
    std::u16string serial;        // string descriptor and instance ID
};

class UsbDevice {
public:
    virtual ~UsbDevice() = default;
    UsbDevice(const UsbDevice&) = delete;
    UsbDevice& operator=(const UsbDevice&) = delete;

    [[nodiscard]] const DeviceIdentity& Identity() const noexcept { return m_identity; }
    [[nodiscard]] const std::vector<std::uint8_t>& DeviceDescriptor() const noexcept {
        return m_deviceDescriptor;
    }
    [[nodiscard]] const std::vector<std::uint8_t>& ConfigurationDescriptor() const noexcept {
        return m_configuration;
    }

    /// A control transfer on the default pipe. `data` is the data stage (wLength bytes at
    /// most, already clipped to the buffer).
    TransferResult Control(const SetupPacket& setup, std::span<std::uint8_t> data);
    /// A bulk or interrupt transfer on `endpoint`.
    TransferResult Transfer(std::uint8_t endpoint, std::span<std::uint8_t> data);
    /// An isochronous transfer on `endpoint`; fills each packet's length and status.
    TransferResult Isochronous(std::uint8_t endpoint, std::span<std::uint8_t> data,
                               std::span<IsoPacket> packets);

    /// A model that answers whole URBs itself (a replay of a capture) finishes `urb` here: true
    /// when it is done (status, length and data set), false when the device has nothing for
    /// it yet (the bus parks it as for NotReady), nullopt for URBs the bus handles as usual.
    [[nodiscard]] virtual std::optional<bool> Scripted(kernel::URB& urb);

    /// Clears an endpoint's halt (CLEAR_FEATURE(ENDPOINT_HALT), reset pipe).
    void ClearHalt(std::uint8_t endpoint);
    [[nodiscard]] bool Halted(std::uint8_t endpoint) const;
    /// The configuration selected (0: unconfigured) and the alternate setting of each interface.
    void SetConfiguration(std::uint8_t value);
    void SetInterface(std::uint8_t interfaceNumber, std::uint8_t alternateSetting);

    /// Called by the bus: `wake` runs when the device has data for a transfer it answered
    /// with NotReady. Set once, before traffic.
    void SetWakeCallback(std::function<void()> wake) { m_wake = std::move(wake); }

protected:
    UsbDevice(DeviceIdentity identity, std::vector<std::uint8_t> deviceDescriptor,
              std::vector<std::uint8_t> configuration);

    /// Class and vendor requests, and standard requests a model wants to see itself.
    virtual TransferResult ClassOrVendorRequest(const SetupPacket& setup, std::span<std::uint8_t> data);
    virtual TransferResult EndpointTransfer(std::uint8_t endpoint, std::span<std::uint8_t> data);
    virtual TransferResult IsochronousTransfer(std::uint8_t endpoint, std::span<std::uint8_t> data,
                                               std::span<IsoPacket> packets);
    /// A string descriptor beyond the three the identity gives (index 4 and up).
    virtual std::u16string ExtraString(std::uint8_t index) const;
    virtual void OnInterfaceSelected(std::uint8_t interfaceNumber, std::uint8_t alternateSetting);
    /// Halts an endpoint, as a device does when it stalls a transfer.
    void Halt(std::uint8_t endpoint);
    void Wake() const {
        if (m_wake) m_wake();
    }
    [[nodiscard]] std::uint8_t Configuration() const noexcept { return m_configurationValue; }

private:
    TransferResult StandardRequest(const SetupPacket& setup, std::span<std::uint8_t> data);
    TransferResult GetDescriptor(const SetupPacket& setup, std::span<std::uint8_t> data);
    [[nodiscard]] bool HasEndpoint(std::uint8_t endpoint) const;

    DeviceIdentity m_identity;
    std::vector<std::uint8_t> m_deviceDescriptor;
    std::vector<std::uint8_t> m_configuration;
    mutable std::mutex m_stateMutex;                   // guards the three fields below
    std::map<std::uint8_t, bool> m_halted;             // by endpoint address
    std::map<std::uint8_t, std::uint8_t> m_alternate;  // by interface number
    std::uint8_t m_configurationValue = 0;
    bool m_remoteWakeup = false;
    std::function<void()> m_wake;
};

/// Copies `source` into `data` as far as it fits; the number of bytes copied.
std::uint32_t CopyOut(std::span<const std::uint8_t> source, std::span<std::uint8_t> data);

}  // namespace tenrec::usbsim
