/*
 * Simulates a three-button wheel mouse. Report queues 4-byte reports from the user side, and
 * EndpointTransfer hands them out one per interrupt IN transfer in queue order.
 * ClassOrVendorRequest answers GET_DESCRIPTOR for the HID and report descriptors and the HID class
 * requests. The queue, the idle rate and the last delivered report all share m_mutex.
 */
#include "usbsim/models/hid_mouse.h"

#include "usbsim/descriptor_builder.h"

namespace tenrec::usbsim {

namespace {

// Three buttons, X, Y and wheel, relative: the usual boot-compatible mouse.
constexpr std::uint8_t kReportDescriptor[] = {
    0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x09, 0x01, 0xA1, 0x00, 0x05, 0x09, 0x19,
    0x01, 0x29, 0x03, 0x15, 0x00, 0x25, 0x01, 0x95, 0x03, 0x75, 0x01, 0x81, 0x02,
    0x95, 0x01, 0x75, 0x05, 0x81, 0x03, 0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x09,
    0x38, 0x15, 0x81, 0x25, 0x7F, 0x75, 0x08, 0x95, 0x03, 0x81, 0x06, 0xC0, 0xC0};

// The report descriptor's length byte is taken from sizeof kReportDescriptor, so editing that
// table keeps this length in step.
std::vector<std::uint8_t> HidDescriptor() {
    return {9, 0x21, 0x11, 0x01, 0x00, 0x01, 0x22, static_cast<std::uint8_t>(sizeof kReportDescriptor), 0x00};
}

DeviceIdentity HidIdentity(const PlugOptions& options) {
    DeviceIdentity id;
    id.vendorId = static_cast<std::uint16_t>(options.Number("vid", 0x1209));
    id.productId = static_cast<std::uint16_t>(options.Number("pid", 0xA0D1));
    id.revision = 0x0110;
    id.interfaceClass = 0x03;
    id.interfaceSubClass = 0x01;
    id.interfaceProtocol = 0x02;
    id.description = u"USB Input Device";
    id.manufacturer = u"Tenrec";
    id.product = u"Virtual Optical Mouse";
    return id;
}

}  // namespace

HidMouse::HidMouse(const PlugOptions& options)
    : UsbDevice(HidIdentity(options),
                BuildDeviceDescriptor({0x0200, 0, 0, 0, 8, HidIdentity(options).vendorId,
                                       HidIdentity(options).productId, 0x0110, 0}),
                BuildConfiguration(std::vector<InterfaceSpec>{
                    {0, 0, 0x03, 0x01, 0x02, {{kHidInterruptIn, 3, 4, 10}}, HidDescriptor()}})) {}

void HidMouse::Report(std::uint8_t buttons, std::int8_t dx, std::int8_t dy, std::int8_t wheel) {
    {
        std::lock_guard lock(m_mutex);
        if (m_reports.size() >= 64) m_reports.pop_front();  // the host is not reading: keep the newest
        // Signed deltas are kept as two's-complement bytes, e.g. dx = -1 becomes 0xFF.
        m_reports.push_back({buttons, static_cast<std::uint8_t>(dx), static_cast<std::uint8_t>(dy),
                             static_cast<std::uint8_t>(wheel)});
    }
    // Called after the lock is released, so anything Wake triggers that reaches EndpointTransfer
    // can take m_mutex.
    Wake();
}

TransferResult HidMouse::ClassOrVendorRequest(const SetupPacket& setup, std::span<std::uint8_t> data) {
    // Standard type 0, request 6 (GET_DESCRIPTOR) to an interface (recipient 1); the high byte of
    // wValue selects the descriptor, 0x22 the report descriptor and 0x21 the HID descriptor, and
    // any other stalls.
    if (setup.Type() == 0 && setup.bRequest == 6 && setup.Recipient() == 1) {
        const auto type = static_cast<std::uint8_t>(setup.wValue >> 8);
        if (type == 0x22) return TransferResult::Ok(CopyOut(kReportDescriptor, data));
        if (type == 0x21) return TransferResult::Ok(CopyOut(HidDescriptor(), data));
        return TransferResult::Stall();
    }
    // Past this point only class requests are served.
    if (setup.Type() != 1) return TransferResult::Stall();
    std::lock_guard lock(m_mutex);
    switch (setup.bRequest) {
        case 0x01:  // GET_REPORT
            // Answers the report last delivered on the interrupt endpoint, all zeros before the
            // first.
            return TransferResult::Ok(CopyOut(m_last, data));
        case 0x02: {  // GET_IDLE
            const std::uint8_t idle[1] = {m_idle};
            return TransferResult::Ok(CopyOut(idle, data));
        }
        case 0x0A:  // SET_IDLE
            // Only the duration in the high byte of wValue is kept, and GET_IDLE returns it.
            m_idle = static_cast<std::uint8_t>(setup.wValue >> 8);
            return TransferResult::Ok(0);
        case 0x0B:  // SET_PROTOCOL
            // Accepted without effect: reports keep the same layout whatever protocol is chosen.
            return TransferResult::Ok(0);
        default:
            return TransferResult::Stall();
    }
}

TransferResult HidMouse::EndpointTransfer(std::uint8_t endpoint, std::span<std::uint8_t> data) {
    if (endpoint != kHidInterruptIn) return TransferResult::Stall();
    std::lock_guard lock(m_mutex);
    // NotReady leaves the transfer pending until Report queues something and calls Wake.
    if (m_reports.empty()) return TransferResult::NotReady();
    // The delivered report becomes the answer to later GET_REPORT requests.
    m_last = m_reports.front();
    m_reports.pop_front();
    return TransferResult::Ok(CopyOut(m_last, data));
}

}  // namespace tenrec::usbsim
