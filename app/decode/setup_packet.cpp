/*
 * Turns the URB copy in a capture record into the eight-byte USB setup packet its request stands
 * for, and writes a packet's fields back into a URB buffer. A table indexed by URB function code
 * gives each code a derivation and a base bmRequestType. BuildSetupPacket reads the URB fields
 * that derivation needs through UrbView and assembles the packet. StoreSetupPacket walks the same
 * table and puts back, through FieldWriter, only those fields that have a slot in the URB.
 * Control-transfer URBs carry the packet itself. Other codes have theirs rebuilt and marked
 * Inferred or None according to `inferSetupPacket`, except GET_CONFIGURATION, which is marked
 * FromUrb.
 */
#include "app/decode/setup_packet.h"

#include <algorithm>

#include "app/decode/urb_function_codes.h"
#include "protocol/little_endian.h"

namespace tenrec::decode {
namespace {

// How the setup packet of each function code is obtained.
enum class Derivation : std::uint8_t {
    None,
    UrbSetupPacket,  // control transfers carry the packet itself
    GetConfiguration,
    SelectConfiguration,
    SelectInterface,
    ResetPipe,
    SetFeature,
    ClearFeature,
    GetStatus,
    GetInterface,
    GetDescriptor,
    SetDescriptor,
    VendorOrClass,
};

// A default Rule (None, 0) covers every function code the table leaves unset.
struct Rule {
    Derivation derivation = Derivation::None;
    std::uint8_t bmRequestType = 0;  // base value; the recipient is in the low bits
};

// Function codes from 0x33 up have no rule, and both public functions return early for them.
constexpr std::array<Rule, 0x33> kRules = [] {
    std::array<Rule, 0x33> rules{};
    rules[URB_FUNCTION_CONTROL_TRANSFER] = {Derivation::UrbSetupPacket, 0};
    rules[URB_FUNCTION_CONTROL_TRANSFER_EX] = {Derivation::UrbSetupPacket, 0};
    // GET requests carry bit 7, device to host. 0x81, for instance, is device to host with the
    // interface as recipient.
    rules[URB_FUNCTION_GET_CONFIGURATION] = {Derivation::GetConfiguration, 0x80};
    rules[URB_FUNCTION_SELECT_CONFIGURATION] = {Derivation::SelectConfiguration, 0x00};
    rules[URB_FUNCTION_SELECT_INTERFACE] = {Derivation::SelectInterface, 0x01};
    // Resetting a pipe and clearing a stall both become CLEAR_FEATURE to an endpoint (recipient
    // 0x02) with feature selector 0, the endpoint halt.
    rules[URB_FUNCTION_RESET_PIPE] = {Derivation::ResetPipe, 0x02};
    rules[URB_FUNCTION_SYNC_RESET_PIPE] = {Derivation::ResetPipe, 0x02};
    rules[URB_FUNCTION_SYNC_CLEAR_STALL] = {Derivation::ResetPipe, 0x02};
    rules[URB_FUNCTION_SET_FEATURE_TO_DEVICE] = {Derivation::SetFeature, 0x00};
    rules[URB_FUNCTION_SET_FEATURE_TO_INTERFACE] = {Derivation::SetFeature, 0x01};
    rules[URB_FUNCTION_SET_FEATURE_TO_ENDPOINT] = {Derivation::SetFeature, 0x02};
    rules[URB_FUNCTION_SET_FEATURE_TO_OTHER] = {Derivation::SetFeature, 0x03};
    rules[URB_FUNCTION_CLEAR_FEATURE_TO_DEVICE] = {Derivation::ClearFeature, 0x00};
    rules[URB_FUNCTION_CLEAR_FEATURE_TO_INTERFACE] = {Derivation::ClearFeature, 0x01};
    rules[URB_FUNCTION_CLEAR_FEATURE_TO_ENDPOINT] = {Derivation::ClearFeature, 0x02};
    rules[URB_FUNCTION_CLEAR_FEATURE_TO_OTHER] = {Derivation::ClearFeature, 0x03};
    rules[URB_FUNCTION_GET_STATUS_FROM_DEVICE] = {Derivation::GetStatus, 0x80};
    rules[URB_FUNCTION_GET_STATUS_FROM_INTERFACE] = {Derivation::GetStatus, 0x81};
    rules[URB_FUNCTION_GET_STATUS_FROM_ENDPOINT] = {Derivation::GetStatus, 0x82};
    rules[URB_FUNCTION_GET_STATUS_FROM_OTHER] = {Derivation::GetStatus, 0x83};
    rules[URB_FUNCTION_GET_INTERFACE] = {Derivation::GetInterface, 0x81};
    rules[URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE] = {Derivation::GetDescriptor, 0x80};
    rules[URB_FUNCTION_GET_DESCRIPTOR_FROM_INTERFACE] = {Derivation::GetDescriptor, 0x81};
    rules[URB_FUNCTION_GET_DESCRIPTOR_FROM_ENDPOINT] = {Derivation::GetDescriptor, 0x82};
    rules[URB_FUNCTION_SET_DESCRIPTOR_TO_DEVICE] = {Derivation::SetDescriptor, 0x00};
    rules[URB_FUNCTION_SET_DESCRIPTOR_TO_INTERFACE] = {Derivation::SetDescriptor, 0x01};
    rules[URB_FUNCTION_SET_DESCRIPTOR_TO_ENDPOINT] = {Derivation::SetDescriptor, 0x02};
    // Vendor codes start from type bits 0x40 and class codes from 0x20; the direction bit is added
    // later from TransferFlags.
    rules[URB_FUNCTION_VENDOR_DEVICE] = {Derivation::VendorOrClass, 0x40};
    rules[URB_FUNCTION_VENDOR_INTERFACE] = {Derivation::VendorOrClass, 0x41};
    rules[URB_FUNCTION_VENDOR_ENDPOINT] = {Derivation::VendorOrClass, 0x42};
    rules[URB_FUNCTION_VENDOR_OTHER] = {Derivation::VendorOrClass, 0x43};
    rules[URB_FUNCTION_CLASS_DEVICE] = {Derivation::VendorOrClass, 0x20};
    rules[URB_FUNCTION_CLASS_INTERFACE] = {Derivation::VendorOrClass, 0x21};
    rules[URB_FUNCTION_CLASS_ENDPOINT] = {Derivation::VendorOrClass, 0x22};
    rules[URB_FUNCTION_CLASS_OTHER] = {Derivation::VendorOrClass, 0x23};
    return rules;
}();

constexpr std::uint8_t kRequestTypeReservedMask = 0x1C;  // the bits a vendor/class URB may add
constexpr std::uint8_t kRequestTypeDeviceToHost = 0x80;

// Standard USB request codes used as bRequest.
constexpr std::uint8_t kGetStatus = 0x00;
constexpr std::uint8_t kClearFeature = 0x01;
constexpr std::uint8_t kSetFeature = 0x03;
constexpr std::uint8_t kGetDescriptor = 0x06;
constexpr std::uint8_t kSetDescriptor = 0x07;
constexpr std::uint8_t kGetConfiguration = 0x08;
constexpr std::uint8_t kSetConfiguration = 0x09;
constexpr std::uint8_t kGetInterface = 0x0A;
constexpr std::uint8_t kSetInterface = 0x0B;

// Writes scalar fields of one layout into a URB, leaving out those that do not fit.
class FieldWriter {
public:
    FieldWriter(std::span<std::uint8_t> urb, UrbLayout layout) noexcept : m_urb(urb), m_layout(layout) {}

    // A field that does not fit in the buffer is skipped silently. A one-byte field takes the low
    // byte of `value`, so 0x1234 stores 0x34.
    void Put(UrbField field, std::uint16_t value) noexcept {
        const FieldPosition pos = UrbFieldPosition(m_layout, field);
        // The offset is tested before the subtraction so `size - offset` cannot wrap.
        if (pos.offset > m_urb.size() || m_urb.size() - pos.offset < pos.width) return;
        std::uint8_t* p = m_urb.data() + pos.offset;
        if (pos.width == 1) {
            *p = static_cast<std::uint8_t>(value);
        } else {
            protocol::StoreLe<std::uint16_t>(p, value);
        }
    }

private:
    std::span<std::uint8_t> m_urb;
    UrbLayout m_layout;
};

// With `inferSetupPacket` false the packet is still returned, only marked None, so callers must
// look at the source and not just the bytes.
BuiltSetupPacket Inferred(SetupPacket packet, bool inferSetupPacket) noexcept {
    return {packet, inferSetupPacket ? SetupPacketSource::Inferred : SetupPacketSource::None};
}

BuiltSetupPacket FeatureRequest(const UrbView& urb, std::uint8_t bmRequestType, std::uint8_t bRequest,
                                bool inferSetupPacket) noexcept {
    const auto selector = urb.Get<UrbField::FeatureSelector>();
    const auto index = urb.Get<UrbField::Index>();
    // If the URB copy is too short for either field, the empty result is returned.
    if (!selector || !index) return {};
    return Inferred(SetupPacket::From(bmRequestType, bRequest, *selector, *index, 0), inferSetupPacket);
}

BuiltSetupPacket DescriptorRequest(const UrbView& urb, std::uint8_t bmRequestType, std::uint8_t bRequest,
                                   std::uint16_t length, bool inferSetupPacket) noexcept {
    const auto descriptorIndex = urb.Get<UrbField::DescriptorIndex>();
    const auto descriptorType = urb.Get<UrbField::DescriptorType>();
    // The URB's Index field becomes wIndex, which for string descriptors is the language ID.
    const auto languageId = urb.Get<UrbField::Index>();
    if (!descriptorIndex || !descriptorType || !languageId) return {};
    // The index goes in the low byte and the type in the high byte: index 2 with type 3 gives
    // wValue 0x0302.
    const auto wValue = static_cast<std::uint16_t>(*descriptorIndex | (*descriptorType << 8));
    return Inferred(SetupPacket::From(bmRequestType, bRequest, wValue, *languageId, length),
                    inferSetupPacket);
}

BuiltSetupPacket VendorOrClassRequest(const UrbView& urb, std::uint8_t base, std::uint16_t length,
                                      bool inferSetupPacket) noexcept {
    const auto reservedBits = urb.Get<UrbField::RequestTypeReservedBits>();
    const auto request = urb.Get<UrbField::Request>();
    const auto value = urb.Get<UrbField::Value>();
    const auto index = urb.Get<UrbField::Index>();
    const auto transferFlags = urb.Get<UrbField::TransferFlags>();
    if (!reservedBits || !request || !value || !index || !transferFlags) return {};
    // Only bits 2..4 come from the URB; type and recipient come from the function's base.
    // CLASS_INTERFACE (0x21) with an IN transfer flag becomes 0xA1.
    auto bmRequestType = static_cast<std::uint8_t>(base | (*reservedBits & kRequestTypeReservedMask));
    if ((*transferFlags & USBD_TRANSFER_DIRECTION_IN) != 0) bmRequestType |= kRequestTypeDeviceToHost;
    return Inferred(SetupPacket::From(bmRequestType, *request, *value, *index, length), inferSetupPacket);
}

}  // namespace

BuiltSetupPacket BuildSetupPacket(const RecordView& record, UrbLayout layout,
                                  bool inferSetupPacket) noexcept {
    const UrbView urb = record.Urb(layout);
    const auto function = urb.Function();
    // Also covers a URB copy too short to hold its function code.
    if (!function || *function >= kRules.size()) return {};

    const Rule rule = kRules[*function];
    const protocol::PacketHeader& header = record.Header();
    // TransferBufferLength is cut to 16 bits for wLength (0x10040 becomes 0x0040).
    // Set-configuration and select-interface use 0 instead.
    const auto length = static_cast<std::uint16_t>(header.TransferBufferLength);
    const std::uint8_t type = rule.bmRequestType;

    switch (rule.derivation) {
        case Derivation::None:
            return {};
        case Derivation::UrbSetupPacket: {
            const auto bytes = urb.SetupPacketBytes();
            if (!bytes) return {};
            // The eight bytes are taken as recorded and marked FromUrb whatever `inferSetupPacket`
            // says.
            return {SetupPacket{*bytes}, SetupPacketSource::FromUrb};
        }
        case Derivation::GetConfiguration:
            // Built from constants and the header alone, yet marked FromUrb and not Inferred.
            return {SetupPacket::From(type, kGetConfiguration, 0, 0, length), SetupPacketSource::FromUrb};
        case Derivation::SelectConfiguration: {
            const auto descriptor = urb.Get<UrbField::ConfigurationDescriptor>();
            if (!descriptor) return {};
            // A NULL descriptor unconfigures the device: SET_CONFIGURATION 0.
            const auto configValue = static_cast<std::uint16_t>(*descriptor != 0 ? header.ConfigValue : 0);
            // The value comes from the header's ConfigValue, not from the descriptor itself.
            return Inferred(SetupPacket::From(type, kSetConfiguration, configValue, 0, 0), inferSetupPacket);
        }
        case Derivation::SelectInterface: {
            const auto alternateSetting = urb.Get<UrbField::AlternateSetting>();
            const auto interfaceNumber = urb.Get<UrbField::InterfaceNumber>();
            if (!alternateSetting || !interfaceNumber) return {};
            // The alternate setting becomes wValue and the interface number wIndex.
            return Inferred(SetupPacket::From(type, kSetInterface, *alternateSetting, *interfaceNumber, 0),
                            inferSetupPacket);
        }
        case Derivation::ResetPipe:
            // The endpoint address comes from the header and goes into wIndex.
            return Inferred(SetupPacket::From(type, kClearFeature, 0, header.EndpointAddress, 0),
                            inferSetupPacket);
        case Derivation::SetFeature:
            return FeatureRequest(urb, type, kSetFeature, inferSetupPacket);
        case Derivation::ClearFeature:
            return FeatureRequest(urb, type, kClearFeature, inferSetupPacket);
        case Derivation::GetStatus: {
            const auto index = urb.Get<UrbField::Index>();
            if (!index) return {};
            return Inferred(SetupPacket::From(type, kGetStatus, 0, *index, length), inferSetupPacket);
        }
        case Derivation::GetInterface: {
            const auto index = urb.Get<UrbField::Index>();
            if (!index) return {};
            return Inferred(SetupPacket::From(type, kGetInterface, 0, *index, length), inferSetupPacket);
        }
        case Derivation::GetDescriptor:
            return DescriptorRequest(urb, type, kGetDescriptor, length, inferSetupPacket);
        case Derivation::SetDescriptor:
            return DescriptorRequest(urb, type, kSetDescriptor, length, inferSetupPacket);
        case Derivation::VendorOrClass:
            return VendorOrClassRequest(urb, type, length, inferSetupPacket);
    }
    // Reached only when the derivation holds a value outside the enum.
    return {};
}

void StoreSetupPacket(std::span<std::uint8_t> urb, UrbLayout layout, std::uint16_t function,
                      const SetupPacket& packet) noexcept {
    // Codes beyond the table leave `urb` untouched; everything else is written in place.
    if (function >= kRules.size()) return;
    FieldWriter w(urb, layout);
    switch (kRules[function].derivation) {
        // These derivations have no URB field to write back: their packets come from constants or
        // from header fields.
        case Derivation::None:
        case Derivation::GetConfiguration:
        case Derivation::SelectConfiguration:
        case Derivation::ResetPipe:
            return;
        case Derivation::UrbSetupPacket: {
            const std::size_t at = SetupPacketOffset(layout);
            // A buffer too short for all eight bytes at the layout's offset gets no partial copy.
            if (at > urb.size() || urb.size() - at < kSetupPacketSize) return;
            std::copy(packet.bytes.begin(), packet.bytes.end(),
                      urb.begin() + static_cast<std::ptrdiff_t>(at));
            return;
        }
        case Derivation::SelectInterface:
            // Both fields take a single byte, so only the low bytes of wIndex and wValue are kept.
            w.Put(UrbField::InterfaceNumber, static_cast<std::uint8_t>(packet.wIndex()));
            w.Put(UrbField::AlternateSetting, static_cast<std::uint8_t>(packet.wValue()));
            return;
        case Derivation::SetFeature:
        case Derivation::ClearFeature:
            w.Put(UrbField::FeatureSelector, packet.wValue());
            w.Put(UrbField::Index, packet.wIndex());
            return;
        case Derivation::GetStatus:
        case Derivation::GetInterface:
            w.Put(UrbField::Index, packet.wIndex());
            return;
        case Derivation::GetDescriptor:
        case Derivation::SetDescriptor:
            // Byte 2 is the low byte of wValue (descriptor index) and byte 3 the high byte
            // (descriptor type), undoing the packing in DescriptorRequest.
            w.Put(UrbField::DescriptorIndex, packet.bytes[2]);
            w.Put(UrbField::DescriptorType, packet.bytes[3]);
            w.Put(UrbField::Index, packet.wIndex());
            return;
        case Derivation::VendorOrClass:
            // The direction and the type/recipient bits come back from TransferFlags and the
            // function; only bits 2..4 of bmRequestType have a field of their own.
            w.Put(UrbField::RequestTypeReservedBits,
                  static_cast<std::uint8_t>(packet.bmRequestType() & kRequestTypeReservedMask));
            w.Put(UrbField::Request, packet.bRequest());
            w.Put(UrbField::Value, packet.wValue());
            w.Put(UrbField::Index, packet.wIndex());
            return;
    }
}

}  // namespace tenrec::decode
