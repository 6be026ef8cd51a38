#pragma once
// A HID boot mouse (class 03h, subclass 01h, protocol 02h): report descriptor,
// SET_IDLE and SET_PROTOCOL, and an interrupt IN endpoint 81h whose transfers stay
// pending until the mouse has a report.

#include <array>
#include <deque>
#include <vector>

#include "usbsim/plug_options.h"
#include "usbsim/usb_device.h"

namespace tenrec::usbsim {

inline constexpr std::uint8_t kHidInterruptIn = 0x81;

class HidMouse final : public UsbDevice {
public:
    explicit HidMouse(const PlugOptions& options);
    /// The user moved the mouse or pressed a button: one 4-byte report (buttons, x, y, wheel).
    void Report(std::uint8_t buttons, std::int8_t dx, std::int8_t dy, std::int8_t wheel);

private:
    TransferResult ClassOrVendorRequest(const SetupPacket& setup, std::span<std::uint8_t> data) override;
    TransferResult EndpointTransfer(std::uint8_t endpoint, std::span<std::uint8_t> data) override;

    std::mutex m_mutex;  // guards the queue and the idle rate
    std::deque<std::array<std::uint8_t, 4>> m_reports;
    std::array<std::uint8_t, 4> m_last{};
    std::uint8_t m_idle = 0;
};

}  // namespace tenrec::usbsim
