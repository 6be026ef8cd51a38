#pragma once
// A bulk loopback device for throughput runs: bulk OUT 01h takes any data, bulk IN 81h
// answers every transfer in full.

#include <atomic>

#include "usbsim/plug_options.h"
#include "usbsim/usb_device.h"

namespace tenrec::usbsim {

inline constexpr std::uint8_t kLoopOut = 0x01;
inline constexpr std::uint8_t kLoopIn = 0x81;

class LoopbackDevice final : public UsbDevice {
public:
    explicit LoopbackDevice(const PlugOptions& options);

private:
    TransferResult ClassOrVendorRequest(const SetupPacket& setup, std::span<std::uint8_t> data) override;
    TransferResult EndpointTransfer(std::uint8_t endpoint, std::span<std::uint8_t> data) override;
    std::atomic<std::uint32_t> m_sequence{0};
};

}  // namespace tenrec::usbsim
