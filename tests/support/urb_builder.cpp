/*
 * Collects URB field values as (field, value) pairs, plus optional setup packet bytes and
 * isochronous packet descriptors, then lays them out in Build through the decoder's layout table
 * for the chosen layout. Each named setter and helper only appends pairs through Set, so nothing
 * is placed until Build. A field set twice keeps its last value, because Build writes pairs in
 * order. Build sizes the buffer first, then writes Length and Function, the pairs, the setup
 * packet and the descriptors in that order, so later steps overwrite earlier ones where they
 * overlap.
 */
#include "tests/support/urb_builder.h"

#include <algorithm>

#include "app/decode/urb_function_codes.h"
#include "app/decode/urb_size.h"

namespace tenrec::test_support {

using decode::UrbField;
using decode::UrbFieldPosition;
using decode::UrbLayout;

UrbBuilder::UrbBuilder(UrbLayout layout, std::uint16_t function) : m_layout(layout), m_function(function) {}

// Appends instead of replacing; duplicates are kept and resolved by write order in Build.
UrbBuilder& UrbBuilder::Set(UrbField field, std::uint64_t value) {
    m_fields.emplace_back(field, value);
    return *this;
}

UrbBuilder& UrbBuilder::Status(std::uint32_t status) { return Set(UrbField::Status, status); }
UrbBuilder& UrbBuilder::UsbdDeviceHandle(std::uint64_t handle) {
    return Set(UrbField::UsbdDeviceHandle, handle);
}
UrbBuilder& UrbBuilder::UsbdFlags(std::uint32_t flags) { return Set(UrbField::UsbdFlags, flags); }
UrbBuilder& UrbBuilder::PipeHandle(std::uint64_t handle) { return Set(UrbField::PipeHandle, handle); }
UrbBuilder& UrbBuilder::TransferFlags(std::uint32_t flags) { return Set(UrbField::TransferFlags, flags); }
UrbBuilder& UrbBuilder::TransferBufferLength(std::uint32_t length) {
    return Set(UrbField::TransferBufferLength, length);
}
UrbBuilder& UrbBuilder::TransferBuffer(std::uint64_t address) {
    return Set(UrbField::TransferBuffer, address);
}
UrbBuilder& UrbBuilder::TransferBufferMdl(std::uint64_t address) {
    return Set(UrbField::TransferBufferMdl, address);
}
UrbBuilder& UrbBuilder::UrbLink(std::uint64_t address) { return Set(UrbField::UrbLink, address); }
UrbBuilder& UrbBuilder::Timeout(std::uint32_t milliseconds) { return Set(UrbField::Timeout, milliseconds); }

UrbBuilder& UrbBuilder::SetupPacket(const std::array<std::uint8_t, 8>& bytes) {
    m_setupPacket = bytes;
    return *this;
}

// DescriptorRequest, VendorRequest and Feature all write Index, so whichever of them, or Index(),
// is called last decides its value.
UrbBuilder& UrbBuilder::DescriptorRequest(std::uint8_t index, std::uint8_t descriptorType,
                                          std::uint16_t languageId) {
    Set(UrbField::DescriptorIndex, index);
    Set(UrbField::DescriptorType, descriptorType);
    return Set(UrbField::Index, languageId);
}

UrbBuilder& UrbBuilder::VendorRequest(std::uint8_t requestTypeReservedBits, std::uint8_t request,
                                      std::uint16_t value, std::uint16_t index) {
    Set(UrbField::RequestTypeReservedBits, requestTypeReservedBits);
    Set(UrbField::Request, request);
    Set(UrbField::Value, value);
    return Set(UrbField::Index, index);
}

UrbBuilder& UrbBuilder::Feature(std::uint16_t featureSelector, std::uint16_t index) {
    Set(UrbField::FeatureSelector, featureSelector);
    return Set(UrbField::Index, index);
}

UrbBuilder& UrbBuilder::Index(std::uint16_t index) { return Set(UrbField::Index, index); }

UrbBuilder& UrbBuilder::Isoch(std::uint32_t startFrame, std::uint32_t errorCount,
                              std::vector<decode::IsoPacketDescriptor> packets) {
    Set(UrbField::StartFrame, startFrame);
    Set(UrbField::ErrorCount, errorCount);
    // The count is taken from packets before the vector is moved into m_isoPackets. A later
    // NumberOfPackets call appends another pair, which Build writes after this one.
    Set(UrbField::NumberOfPackets, packets.size());
    m_isoPackets = std::move(packets);
    return *this;
}

UrbBuilder& UrbBuilder::NumberOfPackets(std::uint32_t count) { return Set(UrbField::NumberOfPackets, count); }

UrbBuilder& UrbBuilder::SelectConfiguration(std::uint64_t configurationDescriptor) {
    return Set(UrbField::ConfigurationDescriptor, configurationDescriptor);
}

UrbBuilder& UrbBuilder::SelectInterface(std::uint64_t configurationHandle, std::uint8_t interfaceNumber,
                                        std::uint8_t alternateSetting) {
    Set(UrbField::ConfigurationHandle, configurationHandle);
    Set(UrbField::InterfaceNumber, interfaceNumber);
    return Set(UrbField::AlternateSetting, alternateSetting);
}

UrbBuilder& UrbBuilder::ClaimLength(std::uint16_t length) {
    m_claimedLength = length;
    return *this;
}

std::vector<std::uint8_t> UrbBuilder::Build() const {
    // The size starts at the function's usual size and grows to the end of the furthest field,
    // setup packet or descriptor array. A usual size of 24 with a 4-byte field at offset 32 gives
    // 36.
    std::size_t size = decode::UrbSizeOf(m_layout, m_function);
    for (const auto& [field, value] : m_fields) {
        const auto pos = UrbFieldPosition(m_layout, field);
        size = std::max(size, pos.offset + pos.width);
    }
    if (m_setupPacket) size = std::max(size, decode::SetupPacketOffset(m_layout) + decode::kSetupPacketSize);
    if (!m_isoPackets.empty()) {
        size = std::max(size, decode::IsoPacketArrayOffset(m_layout) +
                                  m_isoPackets.size() * decode::kIsoPacketDescriptorSize);
    }

    std::vector<std::uint8_t> urb(size, 0);
    // Writes width bytes little-endian and drops bits above the width: 0x12345 with width 2 stores
    // 45 23.
    const auto put = [&urb](std::size_t offset, std::size_t width, std::uint64_t value) {
        for (std::size_t i = 0; i < width; ++i) urb[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    // Length defaults to the computed size cast to 16 bits, unless ClaimLength gave another value.
    // Pairs for Length or Function written below would replace these.
    put(UrbFieldPosition(m_layout, UrbField::Length).offset, 2,
        m_claimedLength.value_or(static_cast<std::uint16_t>(size)));
    put(UrbFieldPosition(m_layout, UrbField::Function).offset, 2, m_function);
    for (const auto& [field, value] : m_fields) {
        const auto pos = UrbFieldPosition(m_layout, field);
        put(pos.offset, pos.width, value);
    }
    // Copied after the field pairs, so it overwrites any field that overlaps the setup packet
    // area.
    if (m_setupPacket) {
        std::copy(m_setupPacket->begin(), m_setupPacket->end(),
                  urb.begin() + static_cast<std::ptrdiff_t>(decode::SetupPacketOffset(m_layout)));
    }
    // Each descriptor holds offset, length and status as four bytes each at +0, +4 and +8, with
    // entries kIsoPacketDescriptorSize apart. The size computed above leaves room for all of them.
    std::size_t at = decode::IsoPacketArrayOffset(m_layout);
    for (const decode::IsoPacketDescriptor& packet : m_isoPackets) {
        put(at, 4, packet.offset);
        put(at + 4, 4, packet.length);
        put(at + 8, 4, packet.status);
        at += decode::kIsoPacketDescriptorSize;
    }
    return urb;
}

}  // namespace tenrec::test_support
