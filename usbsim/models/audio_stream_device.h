#pragma once
// An isochronous audio input device (class 01h): an audio control interface and a
// streaming interface whose alternate setting 0 has no bandwidth and settings 1 and 2
// an isochronous IN endpoint 82h (48 kHz stereo, 16 and 24 bits). Packets arrive
// with a per-packet status; a seeded few of them fail as on a busy bus.

#include <random>

#include "usbsim/plug_options.h"
#include "usbsim/usb_device.h"

namespace tenrec::usbsim {

inline constexpr std::uint8_t kAudioIsoIn = 0x82;

class AudioStreamDevice final : public UsbDevice {
public:
    explicit AudioStreamDevice(const PlugOptions& options);

private:
    TransferResult ClassOrVendorRequest(const SetupPacket& setup, std::span<std::uint8_t> data) override;
    TransferResult IsochronousTransfer(std::uint8_t endpoint, std::span<std::uint8_t> data,
                                       std::span<IsoPacket> packets) override;

    std::mutex m_mutex;  // guards the two fields below
    std::mt19937 m_random;
    std::uint32_t m_phase = 0;
    std::uint32_t m_errorPermille;
};

}  // namespace tenrec::usbsim
