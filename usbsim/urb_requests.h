#pragma once
// What a host controller makes of a control-type URB: the setup packet it puts on
// the wire, and where the URB's data stage lives.

#include <cstdint>
#include <span>

#include "platform/kernel/wdm.h"
#include "usbsim/usb_device.h"

namespace tenrec::usbsim {

/// The transfer buffer a URB names (TransferBuffer, else the MDL's system address); empty
/// when it has none.
[[nodiscard]] std::span<std::uint8_t> TransferBufferOf(kernel::URB& urb) noexcept;

/// The smallest URB length a function needs; 0 for functions the bus does not know.
[[nodiscard]] std::uint16_t MinimumUrbLength(std::uint16_t function) noexcept;

/// The setup packet of a URB that travels on the default pipe as a control transfer, with
/// `msVendorCode` the request code of the device's OS feature descriptors. False for URBs that
/// are not control requests.
[[nodiscard]] bool ControlSetupOf(const kernel::URB& urb, std::uint8_t msVendorCode,
                                  SetupPacket& setup) noexcept;

}  // namespace tenrec::usbsim
