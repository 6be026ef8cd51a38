#pragma once
// A vendor-specific test device (class FFh). Interface 0, setting 0: bulk OUT 01h,
// bulk IN 81h, interrupt IN 83h; setting 1 adds isochronous IN 84h. Vendor requests:
// 01h stores the data stage, 02h returns it, 03h stalls, 04h never answers (for
// timeouts), 05h fails with the USBD error numbered by wValue. A bulk OUT payload that
// starts with EEh halts the OUT endpoint. OS feature descriptors answer request 20h.

#include <array>
#include <vector>

#include "usbsim/plug_options.h"
#include "usbsim/usb_device.h"

namespace tenrec::usbsim {

inline constexpr std::uint8_t kVendorStore = 0x01;
inline constexpr std::uint8_t kVendorFetch = 0x02;
inline constexpr std::uint8_t kVendorStall = 0x03;
inline constexpr std::uint8_t kVendorNoAnswer = 0x04;
inline constexpr std::uint8_t kVendorFail = 0x05;
inline constexpr std::uint8_t kVendorHaltPattern = 0xEE;

/// The USBD errors request 05h answers with, by wValue modulo their count.
[[nodiscard]] std::span<const kernel::USBD_STATUS> VendorErrorStatuses() noexcept;

class VendorDevice final : public UsbDevice {
public:
    explicit VendorDevice(const PlugOptions& options);

private:
    TransferResult ClassOrVendorRequest(const SetupPacket& setup, std::span<std::uint8_t> data) override;
    TransferResult EndpointTransfer(std::uint8_t endpoint, std::span<std::uint8_t> data) override;
    TransferResult IsochronousTransfer(std::uint8_t endpoint, std::span<std::uint8_t> data,
                                       std::span<IsoPacket> packets) override;

    std::mutex m_mutex;  // guards the two buffers
    std::vector<std::uint8_t> m_stored;
    std::vector<std::uint8_t> m_loopback;
    std::uint32_t m_counter = 0;
};

}  // namespace tenrec::usbsim
