/*
 * Simulates a vendor-specific test device with predictable behaviour for exercising a host stack.
 * Control requests split by type: standard requests reaching this handler answer only
 * GET_DESCRIPTOR, class requests echo a status block, and vendor requests store, fetch, stall,
 * never answer, or fail with a chosen USBD status. Bulk OUT and bulk IN form a loopback through
 * m_loopback, interrupt IN returns a rising counter, and isochronous IN fills packets with their
 * index while damaging every fourth one. The vendor-request and endpoint paths hold m_mutex while
 * touching the stored data, the loopback buffer and the counter.
 */
#include "usbsim/models/vendor_device.h"

#include <algorithm>

#include "usbsim/descriptor_builder.h"

namespace tenrec::usbsim {

using namespace tenrec::kernel;

namespace {

// Request 05h indexes this table by wValue modulo its 19 entries, so wValue 0 and wValue 19 both
// give CRC.
constexpr std::array kErrors = {
    USBD_STATUS_CRC,
    USBD_STATUS_BTSTUFF,
    USBD_STATUS_DATA_TOGGLE_MISMATCH,
    USBD_STATUS_DEV_NOT_RESPONDING,
    USBD_STATUS_PID_CHECK_FAILURE,
    USBD_STATUS_UNEXPECTED_PID,
    USBD_STATUS_DATA_OVERRUN,
    USBD_STATUS_DATA_UNDERRUN,
    USBD_STATUS_BUFFER_OVERRUN,
    USBD_STATUS_BUFFER_UNDERRUN,
    USBD_STATUS_NOT_ACCESSED,
    USBD_STATUS_FIFO,
    USBD_STATUS_XACT_ERROR,
    USBD_STATUS_BABBLE_DETECTED,
    USBD_STATUS_DATA_BUFFER_ERROR,
    USBD_STATUS_INTERNAL_HC_ERROR,
    USBD_STATUS_ERROR_BUSY,
    USBD_STATUS_NO_BANDWIDTH,
    USBD_STATUS_HALTED,
};

// Alternate setting 1 copies setting 0 and appends isochronous IN 84h, so selecting it keeps the
// bulk and interrupt endpoints.
std::vector<InterfaceSpec> Interfaces() {
    InterfaceSpec zero{0, 0, 0xFF, 0x00, 0x00, {{0x01, 2, 512, 0}, {0x81, 2, 512, 0}, {0x83, 3, 16, 4}}, {}};
    InterfaceSpec one = zero;
    one.alternateSetting = 1;
    one.endpoints.push_back({0x84, 1, 256, 1});
    return {zero, one};
}

DeviceIdentity VendorIdentity(const PlugOptions& options) {
    DeviceIdentity id;
    id.vendorId = static_cast<std::uint16_t>(options.Number("vid", 0x1209));
    id.productId = static_cast<std::uint16_t>(options.Number("pid", 0xA0D0));
    id.revision = 0x0102;
    id.interfaceClass = 0xFF;
    id.description = u"Tenrec Vendor Test Device";
    id.manufacturer = u"Tenrec Test Labs";
    id.product = u"Vendor Test Device";
    id.serial = u"VT0001";
    return id;
}

}  // namespace

// Exposes the same table request 05h indexes, letting callers map a wValue to the status it
// produces.
std::span<const USBD_STATUS> VendorErrorStatuses() noexcept { return kErrors; }

VendorDevice::VendorDevice(const PlugOptions& options)
    : UsbDevice(VendorIdentity(options),
                BuildDeviceDescriptor({0x0200, 0xFF, 0, 0, 64, VendorIdentity(options).vendorId,
                                       VendorIdentity(options).productId, 0x0102}),
                BuildConfiguration(Interfaces())) {}

TransferResult VendorDevice::ClassOrVendorRequest(const SetupPacket& setup, std::span<std::uint8_t> data) {
    if (setup.Type() == 0) {
        // Descriptor requests to the interface or an endpoint: the interface's own descriptor.
        if (setup.bRequest == 6) {
            static constexpr std::uint8_t kInterface[] = {9, 4, 0, 0, 3, 0xFF, 0, 0, 0};
            return TransferResult::Ok(CopyOut(kInterface, data));
        }
        // Any other standard request reaching this handler stalls.
        return TransferResult::Stall();
    }
    if (setup.Type() == 1) {  // class requests: an OUT is taken, an IN answers a status block
        // Class OUT requests accept and discard the whole data stage. Class IN requests answer
        // with the request number, the recipient and two fixed marker bytes, cut to the data
        // stage's size.
        if (!setup.In()) return TransferResult::Ok(static_cast<std::uint32_t>(data.size()));
        const std::uint8_t status[4] = {setup.bRequest, setup.Recipient(), 0x5A, 0xA5};
        return TransferResult::Ok(CopyOut(status, data));
    }
    std::lock_guard lock(m_mutex);
    switch (setup.bRequest) {
        // A store replaces the previous contents, so a zero-length data stage clears them; a fetch
        // returns as much as fits in the host's buffer.
        case kVendorStore:
            m_stored.assign(data.begin(), data.end());
            return TransferResult::Ok(static_cast<std::uint32_t>(data.size()));
        case kVendorFetch:
            return TransferResult::Ok(CopyOut(m_stored, data));
        case kVendorStall:
            return TransferResult::Stall();
        case kVendorNoAnswer:
            return TransferResult::NotReady();
        case kVendorFail:
            return TransferResult::Error(kErrors[setup.wValue % kErrors.size()]);
        case 0x20: {  // OS feature descriptors
            // Only index 4 is answered: a 40-byte block with "WINUSB" at offset 18, zero past its
            // initialised header apart from that text.
            if (setup.wIndex == 4) {
                std::uint8_t compat[40] = {40, 0, 0, 0, 0x00, 0x01, 0x04, 0x00, 1};
                const char id[] = "WINUSB";
                std::copy(id, id + 6, compat + 18);
                return TransferResult::Ok(CopyOut(compat, data));
            }
            return TransferResult::Stall();
        }
        default:
            // Unknown vendor IN requests fill the whole buffer with the request number, so request
            // 42h returns 42h in every byte; unknown OUT requests are accepted as they are.
            if (setup.In()) {
                std::fill(data.begin(), data.end(), setup.bRequest);
                return TransferResult::Ok(static_cast<std::uint32_t>(data.size()));
            }
            return TransferResult::Ok(static_cast<std::uint32_t>(data.size()));
    }
}

TransferResult VendorDevice::EndpointTransfer(std::uint8_t endpoint, std::span<std::uint8_t> data) {
    std::lock_guard lock(m_mutex);
    switch (endpoint) {
        case 0x01:
            // A payload starting with EEh halts endpoint 01h and is not stored, so 81h keeps
            // returning the previous loopback data.
            if (!data.empty() && data[0] == kVendorHaltPattern) {
                Halt(endpoint);
                return TransferResult::Stall();
            }
            m_loopback.assign(data.begin(), data.end());
            return TransferResult::Ok(static_cast<std::uint32_t>(data.size()));
        case 0x81:
            // Returns the last stored OUT payload on every read until another OUT replaces it.
            return TransferResult::Ok(CopyOut(m_loopback, data));
        case 0x83: {
            // The counter is incremented first, so the first report reads 1. Only its low 16 bits
            // go into bytes 0–1, little-endian, so the report wraps after 65535 while m_counter
            // keeps counting.
            ++m_counter;
            const std::uint8_t report[4] = {static_cast<std::uint8_t>(m_counter),
                                            static_cast<std::uint8_t>(m_counter >> 8), 0, 0};
            return TransferResult::Ok(CopyOut(report, data));
        }
        default:
            return TransferResult::Stall();
    }
}

TransferResult VendorDevice::IsochronousTransfer(std::uint8_t, std::span<std::uint8_t> data,
                                                 std::span<IsoPacket> packets) {
    for (std::size_t i = 0; i < packets.size(); ++i) {
        IsoPacket& p = packets[i];
        // A packet reaching past the buffer gets BUFFER_OVERRUN and length 0 and is left unfilled;
        // offset 200 with length 100 in a 256-byte buffer is one such case.
        if (p.offset + p.length > data.size()) {
            p.status = USBD_STATUS_BUFFER_OVERRUN;
            p.length = 0;
            continue;
        }
        std::fill_n(data.begin() + p.offset, p.length, static_cast<std::uint8_t>(i));
        // Every fourth packet arrives damaged, as on a noisy link.
        if (i % 4 == 3) {
            // Damaged packets are still filled but report length 0, so packets 3, 7, 11 and so on
            // deliver nothing.
            p.status = USBD_STATUS_CRC;
            p.length = 0;
        }
    }
    // The overall result reports 0 bytes; each packet's status and length carry the real outcome.
    return TransferResult::Ok(0);
}

}  // namespace tenrec::usbsim
