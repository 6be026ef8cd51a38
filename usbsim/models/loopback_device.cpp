/*
 * Simulates a vendor-class device with a bulk OUT and a bulk IN endpoint that finish every
 * transfer at once and in full. OUT data is discarded; each IN transfer of at least 4 bytes gets a
 * running sequence number in its first 4 bytes, and the rest of the buffer is left as it was.
 * Every class or vendor control request stalls.
 */
#include "usbsim/models/loopback_device.h"

#include <cstring>

#include "usbsim/descriptor_builder.h"

namespace tenrec::usbsim {

namespace {

DeviceIdentity LoopIdentity(const PlugOptions& options) {
    DeviceIdentity id;
    id.vendorId = static_cast<std::uint16_t>(options.Number("vid", 0x1209));
    id.productId = static_cast<std::uint16_t>(options.Number("pid", 0xA0D3));
    id.interfaceClass = 0xFF;
    id.description = u"Tenrec Bulk Loopback";
    id.manufacturer = u"Tenrec Test Labs";
    id.product = u"Bulk Loopback";
    id.serial = u"LB0001";
    return id;
}

}  // namespace

LoopbackDevice::LoopbackDevice(const PlugOptions& options)
    : UsbDevice(LoopIdentity(options),
                BuildDeviceDescriptor({0x0200, 0xFF, 0, 0, 64, LoopIdentity(options).vendorId,
                                       LoopIdentity(options).productId, 0x0100}),
                BuildConfiguration(std::vector<InterfaceSpec>{
                    {0, 0, 0xFF, 0, 0, {{kLoopOut, 2, 512, 0}, {kLoopIn, 2, 512, 0}}, {}}})) {}

TransferResult LoopbackDevice::ClassOrVendorRequest(const SetupPacket&, std::span<std::uint8_t>) {
    return TransferResult::Stall();
}

TransferResult LoopbackDevice::EndpointTransfer(std::uint8_t endpoint, std::span<std::uint8_t> data) {
    // Transfers on any endpoint, even unknown ones, succeed with the full length; only IN
    // transfers of 4 bytes or more are stamped.
    if (endpoint == kLoopIn && data.size() >= 4) {
        // A sequence number at the front is enough to tell transfers apart in a capture.
        const std::uint32_t n = m_sequence.fetch_add(1, std::memory_order_relaxed);
        // Copied in host byte order.
        std::memcpy(data.data(), &n, 4);
    }
    return TransferResult::Ok(static_cast<std::uint32_t>(data.size()));
}

}  // namespace tenrec::usbsim
