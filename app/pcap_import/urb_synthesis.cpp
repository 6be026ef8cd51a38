#include "app/pcap_import/urb_synthesis.h"

#include <algorithm>
#include <cassert>
#include <limits>

#include "app/decode/urb_function_codes.h"
#include "app/decode/urb_layout.h"
#include "app/decode/urb_size.h"
#include "app/pcap_import/record_rules.h"
#include "protocol/little_endian.h"

namespace tenrec::pcap_import {
namespace {

using decode::UrbField;
constexpr decode::UrbLayout kLayout = decode::UrbLayout::Bits64;

// SELECT_INTERFACE: class, subclass and protocol follow InterfaceNumber and AlternateSetting
// in the interface information; one interface information block without pipes is 24 bytes.
constexpr std::size_t kInterfaceClassAfterNumber = 2;
constexpr std::uint16_t kInterfaceInformationSize = 24;

// Pointers are never dereferenced by a reader; these only have to look like kernel addresses.
constexpr std::uint64_t kConfigurationDescriptorAddress = 0xFFFFE00000C0F000;
constexpr std::uint64_t kConfigurationHandleAddress = 0xFFFFE00000C0F800;

class UrbWriter {
public:
    explicit UrbWriter(std::vector<std::uint8_t>& bytes) noexcept : m_bytes(bytes) {}

    void Put(UrbField field, std::uint64_t value) noexcept { PutAt(decode::UrbFieldPosition(kLayout, field), value); }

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

std::uint16_t Word(const std::array<std::uint8_t, 8>& setup, std::size_t at) noexcept {
    return static_cast<std::uint16_t>(setup[at] | (setup[at + 1] << 8));
}

// The setup packet as the function's own fields, so that the request it stands for can be
// rebuilt from the URB as from a URB a function driver built.
void PlaceSetup(const UrbContent& content, const std::array<std::uint8_t, 8>& setup, UrbWriter& w,
                std::vector<std::uint8_t>& bytes) {
    namespace d = decode;
    const std::uint16_t f = content.function;
    const std::uint16_t wValue = Word(setup, 2);
    const std::uint16_t wIndex = Word(setup, 4);
    switch (f) {
        case d::URB_FUNCTION_CONTROL_TRANSFER:
        case d::URB_FUNCTION_CONTROL_TRANSFER_EX:
            std::copy(setup.begin(), setup.end(),
                      bytes.begin() + static_cast<std::ptrdiff_t>(d::SetupPacketOffset(kLayout)));
            return;
        case d::URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE:
        case d::URB_FUNCTION_SET_DESCRIPTOR_TO_DEVICE:
        case d::URB_FUNCTION_GET_DESCRIPTOR_FROM_ENDPOINT:
        case d::URB_FUNCTION_SET_DESCRIPTOR_TO_ENDPOINT:
        case d::URB_FUNCTION_GET_DESCRIPTOR_FROM_INTERFACE:
        case d::URB_FUNCTION_SET_DESCRIPTOR_TO_INTERFACE:
            w.Put(UrbField::DescriptorIndex, setup[2]);
            w.Put(UrbField::DescriptorType, setup[3]);
            w.Put(UrbField::Index, wIndex);
            return;
        case d::URB_FUNCTION_SET_FEATURE_TO_DEVICE:
        case d::URB_FUNCTION_SET_FEATURE_TO_INTERFACE:
        case d::URB_FUNCTION_SET_FEATURE_TO_ENDPOINT:
        case d::URB_FUNCTION_SET_FEATURE_TO_OTHER:
        case d::URB_FUNCTION_CLEAR_FEATURE_TO_DEVICE:
        case d::URB_FUNCTION_CLEAR_FEATURE_TO_INTERFACE:
        case d::URB_FUNCTION_CLEAR_FEATURE_TO_ENDPOINT:
        case d::URB_FUNCTION_CLEAR_FEATURE_TO_OTHER:
            w.Put(UrbField::FeatureSelector, wValue);
            w.Put(UrbField::Index, wIndex);
            return;
        case d::URB_FUNCTION_GET_STATUS_FROM_DEVICE:
        case d::URB_FUNCTION_GET_STATUS_FROM_INTERFACE:
        case d::URB_FUNCTION_GET_STATUS_FROM_ENDPOINT:
        case d::URB_FUNCTION_GET_STATUS_FROM_OTHER:
        case d::URB_FUNCTION_GET_INTERFACE:
            w.Put(UrbField::Index, wIndex);
            return;
        case d::URB_FUNCTION_SELECT_CONFIGURATION:
            // A configuration value of 0 unconfigures the device: the URB then has no descriptor.
            if ((wValue & 0xFF) != 0) w.Put(UrbField::ConfigurationDescriptor, kConfigurationDescriptorAddress);
            return;
        case d::URB_FUNCTION_SELECT_INTERFACE: {
            w.Put(UrbField::ConfigurationHandle, kConfigurationHandleAddress);
            w.Put(UrbField::InterfaceLength, kInterfaceInformationSize);
            w.Put(UrbField::InterfaceNumber, wIndex & 0xFF);
            w.Put(UrbField::AlternateSetting, wValue & 0xFF);
            const std::size_t at = d::UrbFieldPosition(kLayout, UrbField::InterfaceNumber).offset +
                                   kInterfaceClassAfterNumber;
            w.PutAt({at, 1}, content.interfaceClass);
            w.PutAt({at + 1, 1}, content.interfaceSubClass);
            w.PutAt({at + 2, 1}, content.interfaceProtocol);
            return;
        }
        default:
            break;
    }
    if (IsVendorOrClassRequest(f)) {
        // The direction and the type/recipient bits come back from TransferFlags and the
        // function; only bits 2..4 of bmRequestType have a field of their own.
        w.Put(UrbField::RequestTypeReservedBits, setup[0] & 0x1C);
        w.Put(UrbField::Request, setup[1]);
        w.Put(UrbField::Value, wValue);
        w.Put(UrbField::Index, wIndex);
    }
}

}  // namespace

void SynthesizeUrb(const UrbContent& content, std::vector<std::uint8_t>& out) {
    const std::size_t maxIso = (std::numeric_limits<std::uint16_t>::max() - decode::IsoPacketArrayOffset(kLayout)) /
                               decode::kIsoPacketDescriptorSize;
    const bool iso = content.function == decode::URB_FUNCTION_ISOCH_TRANSFER;
    const std::size_t isoCount = iso ? std::min(content.isoPackets.size(), maxIso) : 0;
    const std::size_t size = decode::UrbSizeOf(kLayout, content.function, isoCount);

    out.assign(size, 0);
    UrbWriter w(out);
    w.Put(UrbField::Length, size);
    w.Put(UrbField::Function, content.function);
    w.Put(UrbField::Status, content.status);
    w.Put(UrbField::UsbdDeviceHandle, content.deviceHandle);

    const FunctionProperties props = PropertiesOf(content.function);
    if (props.namesPipe) w.Put(UrbField::PipeHandle, content.pipeHandle);
    if (props.directionByFlags) w.Put(UrbField::TransferFlags, content.transferFlags);
    if (props.hasBuffer) {
        w.Put(UrbField::TransferBufferLength, content.transferBufferLength);
        if (content.transferBufferLength != 0) w.Put(UrbField::TransferBuffer, content.transferBuffer);
    }
    if (content.setup) PlaceSetup(content, *content.setup, w, out);

    if (!iso) return;
    w.Put(UrbField::StartFrame, content.isoStartFrame);
    w.Put(UrbField::NumberOfPackets, isoCount);
    w.Put(UrbField::ErrorCount, content.isoErrorCount);
    std::size_t at = decode::IsoPacketArrayOffset(kLayout);
    for (std::size_t i = 0; i < isoCount; ++i, at += decode::kIsoPacketDescriptorSize) {
        const decode::IsoPacketDescriptor& p = content.isoPackets[i];
        w.PutAt({at, 4}, p.offset);
        w.PutAt({at + 4, 4}, p.length);
        w.PutAt({at + 8, 4}, p.status);
    }
}

}  // namespace tenrec::pcap_import
