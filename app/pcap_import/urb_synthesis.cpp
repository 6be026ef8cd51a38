/*
 * Builds a URB image in the 64-bit layout from a UrbContent. SynthesizeUrb sizes a zero-filled
 * buffer for the function and its isochronous packet count. It then writes the header, pipe, flags
 * and buffer fields through a UrbWriter, which finds each field's offset and width in the layout.
 * Which of those fields are written depends on the function's properties. A setup packet, when
 * present, goes to PlaceSetup, which stores it as the function's own fields and adds what readers
 * expect of SELECT_CONFIGURATION and SELECT_INTERFACE URBs.
 */
#include "app/pcap_import/urb_synthesis.h"

#include <algorithm>
#include <cassert>
#include <limits>

#include "app/decode/setup_packet.h"
#include "app/decode/urb_function_codes.h"
#include "app/decode/urb_layout.h"
#include "app/decode/urb_size.h"
#include "app/pcap_import/record_rules.h"
#include "protocol/little_endian.h"

namespace tenrec::pcap_import {
namespace {

using decode::UrbField;
constexpr decode::UrbLayout kLayout = decode::UrbLayout::Bits64;

// Pointers are never dereferenced by a reader; these only have to look like kernel addresses.
constexpr std::uint64_t kConfigurationDescriptorAddress = 0xFFFFE00000C0F000;
constexpr std::uint64_t kConfigurationHandleAddress = 0xFFFFE00000C0F800;

class UrbWriter {
public:
    // Holds a reference to the caller's vector, so that vector must outlive the writer; data() is
    // fetched on each write.
    explicit UrbWriter(std::vector<std::uint8_t>& bytes) noexcept : m_bytes(bytes) {}

    void Put(UrbField field, std::uint64_t value) noexcept {
        PutAt(decode::UrbFieldPosition(kLayout, field), value);
    }

    // Values are stored little-endian and cut to the field's width; any width other than 1, 2 or 4
    // is written as 8 bytes.
    void PutAt(decode::FieldPosition pos, std::uint64_t value) noexcept {
        assert(pos.offset + pos.width <= m_bytes.size());
        std::uint8_t* p = m_bytes.data() + pos.offset;
        switch (pos.width) {
            case 1:
                *p = static_cast<std::uint8_t>(value);
                return;
            case 2:
                protocol::StoreLe<std::uint16_t>(p, static_cast<std::uint16_t>(value));
                return;
            case 4:
                protocol::StoreLe<std::uint32_t>(p, static_cast<std::uint32_t>(value));
                return;
            default:
                protocol::StoreLe<std::uint64_t>(p, value);
                return;
        }
    }

private:
    std::vector<std::uint8_t>& m_bytes;
};

// The setup packet as the function's own fields, so that the request it stands for can be
// rebuilt from the URB as from a URB a function driver built; then what the packet does not
// fix but a reader expects of such a URB.
void PlaceSetup(const UrbContent& content, const std::array<std::uint8_t, 8>& setup, UrbWriter& w,
                std::vector<std::uint8_t>& bytes) {
    decode::StoreSetupPacket(bytes, kLayout, content.function, decode::SetupPacket{setup});
    switch (content.function) {
        case decode::URB_FUNCTION_SELECT_CONFIGURATION:
            // A configuration value of 0 unconfigures the device: the URB then has no descriptor.
            if (setup[2] != 0) w.Put(UrbField::ConfigurationDescriptor, kConfigurationDescriptorAddress);
            return;
        case decode::URB_FUNCTION_SELECT_INTERFACE:
            w.Put(UrbField::ConfigurationHandle, kConfigurationHandleAddress);
            // InterfaceLength is the size of one interface information block in this layout.
            w.Put(UrbField::InterfaceLength, decode::InterfaceInformationSize(kLayout));
            w.Put(UrbField::InterfaceClass, content.interfaceClass);
            w.Put(UrbField::InterfaceSubClass, content.interfaceSubClass);
            w.Put(UrbField::InterfaceProtocol, content.interfaceProtocol);
            return;
        default:
            return;
    }
}

}  // namespace

void SynthesizeUrb(const UrbContent& content, std::vector<std::uint8_t>& out) {
    // Each descriptor adds kIsoPacketDescriptorSize bytes after the array offset, and the whole
    // URB must fit the 16-bit Length field. The count is therefore capped at (65535 − offset) /
    // size, rounded down.
    const std::size_t maxIso =
        (std::numeric_limits<std::uint16_t>::max() - decode::IsoPacketArrayOffset(kLayout)) /
        decode::kIsoPacketDescriptorSize;
    const bool iso = content.function == decode::URB_FUNCTION_ISOCH_TRANSFER;
    const std::size_t isoCount = iso ? std::min(content.isoPackets.size(), maxIso) : 0;
    // Non-isochronous functions are sized with zero descriptors, so a stray isoPackets span never
    // enlarges them.
    const std::size_t size = decode::UrbSizeOf(kLayout, content.function, isoCount);

    // Zero-filling replaces any earlier contents, so every field not written below reads as 0.
    out.assign(size, 0);
    UrbWriter w(out);
    // Length is the full size, descriptors included.
    w.Put(UrbField::Length, size);
    w.Put(UrbField::Function, content.function);
    w.Put(UrbField::Status, content.status);
    w.Put(UrbField::UsbdDeviceHandle, content.deviceHandle);

    const FunctionProperties props = PropertiesOf(content.function);
    if (props.namesPipe) w.Put(UrbField::PipeHandle, content.pipeHandle);
    if (props.directionByFlags) w.Put(UrbField::TransferFlags, content.transferFlags);
    if (props.hasBuffer) {
        w.Put(UrbField::TransferBufferLength, content.transferBufferLength);
        // An empty transfer keeps a null TransferBuffer, whatever content.transferBuffer holds.
        if (content.transferBufferLength != 0) w.Put(UrbField::TransferBuffer, content.transferBuffer);
    }
    if (content.setup) PlaceSetup(content, *content.setup, w, out);

    if (!iso) return;
    w.Put(UrbField::StartFrame, content.isoStartFrame);
    // NumberOfPackets is the capped count, so it always matches the descriptors actually written.
    w.Put(UrbField::NumberOfPackets, isoCount);
    w.Put(UrbField::ErrorCount, content.isoErrorCount);
    std::size_t at = decode::IsoPacketArrayOffset(kLayout);
    for (std::size_t i = 0; i < isoCount; ++i, at += decode::kIsoPacketDescriptorSize) {
        const decode::IsoPacketDescriptor& p = content.isoPackets[i];
        // Each descriptor holds offset, length and status as 4-byte fields at +0, +4 and +8.
        w.PutAt({at, 4}, p.offset);
        w.PutAt({at + 4, 4}, p.length);
        w.PutAt({at + 8, 4}, p.status);
    }
}

}  // namespace tenrec::pcap_import
