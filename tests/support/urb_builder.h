#pragma once
// Builds URB bytes in either layout for tests, placing every field through the
// decoder's own layout table so that tests and decoders cannot drift apart.
//
//   auto urb = UrbBuilder(UrbLayout::Bits64, URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE)
//                  .TransferBufferLength(18).DescriptorRequest(0, 1, 0).Build();

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "app/decode/urb_layout.h"
#include "app/decode/urb_view.h"

namespace tenrec::test_support {

class UrbBuilder {
public:
    UrbBuilder(decode::UrbLayout layout, std::uint16_t function);

    // URB header.
    UrbBuilder& Status(std::uint32_t status);
    UrbBuilder& UsbdDeviceHandle(std::uint64_t handle);
    UrbBuilder& UsbdFlags(std::uint32_t flags);

    // Transfers.
    UrbBuilder& PipeHandle(std::uint64_t handle);
    UrbBuilder& TransferFlags(std::uint32_t flags);
    UrbBuilder& TransferBufferLength(std::uint32_t length);
    UrbBuilder& TransferBuffer(std::uint64_t address);
    UrbBuilder& TransferBufferMdl(std::uint64_t address);
    UrbBuilder& UrbLink(std::uint64_t address);
    UrbBuilder& Timeout(std::uint32_t milliseconds);

    // Control requests.
    UrbBuilder& SetupPacket(const std::array<std::uint8_t, 8>& bytes);
    UrbBuilder& DescriptorRequest(std::uint8_t index, std::uint8_t descriptorType, std::uint16_t languageId);
    UrbBuilder& VendorRequest(std::uint8_t requestTypeReservedBits, std::uint8_t request, std::uint16_t value,
                              std::uint16_t index);
    UrbBuilder& Feature(std::uint16_t featureSelector, std::uint16_t index);
    /// The request index of status, interface, descriptor, feature, vendor and class requests.
    UrbBuilder& Index(std::uint16_t index);

    // Isochronous transfers: sets StartFrame, ErrorCount, NumberOfPackets and the descriptors.
    UrbBuilder& Isoch(std::uint32_t startFrame, std::uint32_t errorCount,
                      std::vector<decode::IsoPacketDescriptor> packets);
    /// Overrides the NumberOfPackets that Isoch wrote (a URB may claim more than it holds).
    UrbBuilder& NumberOfPackets(std::uint32_t count);

    // Configuration.
    UrbBuilder& SelectConfiguration(std::uint64_t configurationDescriptor);
    UrbBuilder& SelectInterface(std::uint64_t configurationHandle, std::uint8_t interfaceNumber,
                                std::uint8_t alternateSetting);

    /// Any field by name, value truncated to the field's width.
    UrbBuilder& Set(decode::UrbField field, std::uint64_t value);
    /// Writes `length` into the Length field instead of the real size.
    UrbBuilder& ClaimLength(std::uint16_t length);

    /// The URB bytes: the function's usual size, grown to hold every field set.
    [[nodiscard]] std::vector<std::uint8_t> Build() const;

private:
    decode::UrbLayout m_layout;
    std::uint16_t m_function;
    std::vector<std::pair<decode::UrbField, std::uint64_t>> m_fields;
    std::optional<std::array<std::uint8_t, 8>> m_setupPacket;
    std::vector<decode::IsoPacketDescriptor> m_isoPackets;
    std::optional<std::uint16_t> m_claimedLength;
};

}  // namespace tenrec::test_support
