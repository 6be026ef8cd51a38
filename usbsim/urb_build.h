#pragma once
// URB builders for the class drivers, filling the fields as the USB driver
// interface's build macros do (header length and function, zeroed reserved fields).

#include <cstdint>
#include <span>
#include <vector>

#include "platform/kernel/wdm.h"
#include "usbsim/usb_device.h"

namespace tenrec::usbsim {

/// A URB in its own suitably aligned storage (select-configuration and isochronous URBs
/// are longer than the union).
class UrbBuffer {
public:
    explicit UrbBuffer(std::size_t length = sizeof(kernel::URB));
    [[nodiscard]] kernel::URB& Urb() noexcept { return *reinterpret_cast<kernel::URB*>(m_storage.data()); }
    [[nodiscard]] std::uint8_t* Bytes() noexcept { return reinterpret_cast<std::uint8_t*>(m_storage.data()); }
    [[nodiscard]] std::size_t Size() const noexcept { return m_length; }

private:
    std::vector<std::uint64_t> m_storage;
    std::size_t m_length;
};

void BuildDescriptorRequest(kernel::URB& urb, std::uint16_t function, std::uint8_t descriptorType,
                            std::uint8_t index, std::uint16_t languageId, std::span<std::uint8_t> buffer);
void BuildBulkOrInterrupt(kernel::URB& urb, kernel::USBD_PIPE_HANDLE pipe, std::span<std::uint8_t> buffer,
                          bool in, bool shortOk = true);
void BuildVendorOrClass(kernel::URB& urb, std::uint16_t function, bool in, std::uint8_t reservedBits,
                        std::uint8_t request, std::uint16_t value, std::uint16_t index,
                        std::span<std::uint8_t> buffer);
void BuildFeature(kernel::URB& urb, std::uint16_t function, std::uint16_t feature, std::uint16_t index);
void BuildGetStatus(kernel::URB& urb, std::uint16_t function, std::uint16_t index,
                    std::span<std::uint8_t> buffer);
void BuildGetConfiguration(kernel::URB& urb, std::span<std::uint8_t> buffer);
void BuildGetInterface(kernel::URB& urb, std::uint16_t interfaceNumber, std::span<std::uint8_t> buffer);
void BuildPipeRequest(kernel::URB& urb, std::uint16_t function, kernel::USBD_PIPE_HANDLE pipe);
void BuildMsFeatureDescriptor(kernel::URB& urb, std::uint8_t recipient, std::uint8_t interfaceNumber,
                              std::uint16_t featureIndex, std::span<std::uint8_t> buffer);
/// CONTROL_TRANSFER, or CONTROL_TRANSFER_EX when `timeoutMs` is given (non-negative).
void BuildControlTransfer(kernel::URB& urb, const SetupPacket& setup, std::span<std::uint8_t> buffer,
                          long timeoutMs = -1);
void BuildCurrentFrameNumber(kernel::URB& urb);
/// An isochronous transfer of `packets` packets of `packetSize` bytes each; `urb` must have
/// room for GET_ISO_URB_SIZE(packets) bytes.
void BuildIsochronous(kernel::URB& urb, kernel::USBD_PIPE_HANDLE pipe, std::span<std::uint8_t> buffer,
                      bool in, std::uint32_t packets, std::uint32_t packetSize);

}  // namespace tenrec::usbsim
