/*
 * Builds the 8-byte USB setup packet that a URB stands for. Control transfers carry one, which is
 * copied and marked Real. For the other function codes, the packet is assembled from the URB's
 * fields using the standard request codes and recipient bits. SubmissionSetupPacket covers more
 * functions than CompletionSetupPacket, which reads vendor and class requests back from the fields
 * as they stand after completion. Codes that neither function handles give a default SetupPacket.
 */
#include "driver/setup_packet.h"

#include <cstring>

#include "driver/urb_layout.h"

namespace tenrec::driver {
namespace {

using namespace urb;

SetupPacket Make(std::uint8_t requestType, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                 std::uint16_t length, SetupKind kind) noexcept {
    SetupPacket s;
    // USB setup packets hold wValue, wIndex and wLength low byte first: a value of 0x0302 gives
    // bytes 2 and 3 as 0x02, 0x03.
    s.bytes = {requestType,
               request,
               static_cast<std::uint8_t>(value),
               static_cast<std::uint8_t>(value >> 8),
               static_cast<std::uint8_t>(index),
               static_cast<std::uint8_t>(index >> 8),
               static_cast<std::uint8_t>(length),
               static_cast<std::uint8_t>(length >> 8)};
    s.kind = kind;
    return s;
}

SetupPacket RealFromUrb(const UrbView& u) noexcept {
    SetupPacket s;
    // The eight bytes at kSetupPacket are taken as they are.
    for (std::size_t i = 0; i < s.bytes.size(); ++i) s.bytes[i] = u.U8(kSetupPacket + i);
    s.kind = SetupKind::Real;
    return s;
}

std::uint16_t TransferLength16(const UrbView& u) noexcept {
    // The 32-bit buffer length is cut to wLength's 16 bits: 0x10040 becomes 0x0040.
    return static_cast<std::uint16_t>(u.U32(kTransferBufferLength));
}

// Recipient (0 device, 1 interface, 2 endpoint, 3 other) of the four-way function groups.
std::uint8_t Recipient(std::uint16_t f, std::uint16_t device, std::uint16_t interface, std::uint16_t endpoint,
                       std::uint16_t other) noexcept {
    if (f == device) return 0;
    if (f == interface) return 1;
    if (f == endpoint) return 2;
    if (f == other) return 3;
    // A code that matches none of the four counts as the device.
    return 0;
}

SetupPacket VendorOrClass(const UrbView& u, std::uint8_t typeBase) noexcept {
    // Bits 2 to 4 come from the URB's request-type field; the type and recipient come from
    // typeBase.
    std::uint8_t type = static_cast<std::uint8_t>(typeBase | (u.U8(kRequestTypeReservedBits) & 0x1C));
    // Direction comes from the transfer flags, not the URB's request-type byte. A vendor interface
    // read with zero reserved bits gives 0x41 | 0x80 = 0xC1.
    if ((u.U32(kTransferFlags) & USBD_TRANSFER_DIRECTION_IN) != 0) type |= 0x80;
    return Make(type, u.U8(kRequest), u.U16(kValue), u.U16(kIndex), TransferLength16(u), SetupKind::Derived);
}

SetupPacket SelectConfiguration(const UrbView& u) noexcept {
    // SET_CONFIGURATION (9) to the device, with wValue the configuration value, or 0 when the URB
    // has no descriptor.
    return Make(0x00, 9, SelectedConfigurationValue(u), 0, 0, SetupKind::Derived);
}

SetupPacket SelectInterface(const UrbView& u) noexcept {
    // SET_INTERFACE (11) to an interface: wValue is the alternate setting and wIndex the interface
    // number.
    return Make(0x01, 11, u.U8(kSelectInterfaceInterface + kInterfaceAlternateSetting),
                u.U8(kSelectInterfaceInterface + kInterfaceNumber), 0, SetupKind::Derived);
}

SetupPacket ResetPipe(std::uint8_t endpointAddress) noexcept {
    // The reset and clear-stall functions appear as CLEAR_FEATURE (1) of feature 0, endpoint halt,
    // to the endpoint in wIndex.
    return Make(0x02, 1, 0, endpointAddress, 0, SetupKind::Derived);
}

}  // namespace

std::uint8_t SelectedConfigurationValue(const UrbView& u) noexcept {
    // Other functions and a null configuration descriptor both give 0.
    if (u.Function() != URB_FUNCTION_SELECT_CONFIGURATION) return 0;
    const auto* descriptor = static_cast<const std::uint8_t*>(u.Pointer(kConfigurationDescriptor));
    if (descriptor == nullptr) return 0;
    return descriptor[kConfigValue];
}

// The packet for a URB going down; endpointAddress is used only by the reset and clear-stall
// functions.
SetupPacket SubmissionSetupPacket(const UrbView& u, std::uint8_t endpointAddress) noexcept {
    const std::uint16_t f = u.Function();
    switch (f) {
        case URB_FUNCTION_SELECT_CONFIGURATION:
            return SelectConfiguration(u);
        case URB_FUNCTION_SELECT_INTERFACE:
            return SelectInterface(u);
        case URB_FUNCTION_CONTROL_TRANSFER:
        case URB_FUNCTION_CONTROL_TRANSFER_EX:
            return RealFromUrb(u);
        case URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE:
        case URB_FUNCTION_GET_DESCRIPTOR_FROM_ENDPOINT:
        case URB_FUNCTION_GET_DESCRIPTOR_FROM_INTERFACE: {
            // Device, endpoint, interface: 0x80, 0x82, 0x81.
            const std::uint8_t type = f == URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE     ? 0x80
                                      : f == URB_FUNCTION_GET_DESCRIPTOR_FROM_ENDPOINT ? 0x82
                                                                                       : 0x81;
            // GET_DESCRIPTOR (6): wValue comes from the descriptor-index field and wIndex from the
            // index field.
            return Make(type, 6, u.U16(kDescriptorIndex), u.U16(kIndex), TransferLength16(u),
                        SetupKind::Derived);
        }
        case URB_FUNCTION_SET_DESCRIPTOR_TO_DEVICE:
        case URB_FUNCTION_SET_DESCRIPTOR_TO_ENDPOINT:
        case URB_FUNCTION_SET_DESCRIPTOR_TO_INTERFACE: {
            const std::uint8_t type = f == URB_FUNCTION_SET_DESCRIPTOR_TO_DEVICE     ? 0x00
                                      : f == URB_FUNCTION_SET_DESCRIPTOR_TO_ENDPOINT ? 0x02
                                                                                     : 0x01;
            // SET_DESCRIPTOR (7) uses the same fields, with the direction bit clear.
            return Make(type, 7, u.U16(kDescriptorIndex), u.U16(kIndex), TransferLength16(u),
                        SetupKind::Derived);
        }
        case URB_FUNCTION_SET_FEATURE_TO_DEVICE:
        case URB_FUNCTION_SET_FEATURE_TO_INTERFACE:
        case URB_FUNCTION_SET_FEATURE_TO_ENDPOINT:
        case URB_FUNCTION_SET_FEATURE_TO_OTHER:
            // SET_FEATURE (3) carries no data, so wLength is 0; the feature selector comes from
            // kValue.
            return Make(
                Recipient(f, URB_FUNCTION_SET_FEATURE_TO_DEVICE, URB_FUNCTION_SET_FEATURE_TO_INTERFACE,
                          URB_FUNCTION_SET_FEATURE_TO_ENDPOINT, URB_FUNCTION_SET_FEATURE_TO_OTHER),
                3, u.U16(kValue), u.U16(kIndex), 0, SetupKind::Derived);
        case URB_FUNCTION_CLEAR_FEATURE_TO_DEVICE:
        case URB_FUNCTION_CLEAR_FEATURE_TO_INTERFACE:
        case URB_FUNCTION_CLEAR_FEATURE_TO_ENDPOINT:
        case URB_FUNCTION_CLEAR_FEATURE_TO_OTHER:
            // CLEAR_FEATURE (1) is built the same way as SET_FEATURE.
            return Make(
                Recipient(f, URB_FUNCTION_CLEAR_FEATURE_TO_DEVICE, URB_FUNCTION_CLEAR_FEATURE_TO_INTERFACE,
                          URB_FUNCTION_CLEAR_FEATURE_TO_ENDPOINT, URB_FUNCTION_CLEAR_FEATURE_TO_OTHER),
                1, u.U16(kValue), u.U16(kIndex), 0, SetupKind::Derived);
        case URB_FUNCTION_GET_STATUS_FROM_DEVICE:
        case URB_FUNCTION_GET_STATUS_FROM_INTERFACE:
        case URB_FUNCTION_GET_STATUS_FROM_ENDPOINT:
        case URB_FUNCTION_GET_STATUS_FROM_OTHER: {
            const std::uint8_t recipient =
                Recipient(f, URB_FUNCTION_GET_STATUS_FROM_DEVICE, URB_FUNCTION_GET_STATUS_FROM_INTERFACE,
                          URB_FUNCTION_GET_STATUS_FROM_ENDPOINT, URB_FUNCTION_GET_STATUS_FROM_OTHER);
            // GET_STATUS (0) is a device-to-host request with wValue 0; sent to an endpoint, it
            // gives type 0x82.
            return Make(static_cast<std::uint8_t>(0x80 | recipient), 0, 0, u.U16(kIndex), TransferLength16(u),
                        SetupKind::Derived);
        }
        case URB_FUNCTION_GET_CONFIGURATION:
            return Make(0x80, 8, 0, 0, TransferLength16(u), SetupKind::Real);
        case URB_FUNCTION_GET_INTERFACE:
            // GET_INTERFACE (10) to the interface in wIndex.
            return Make(0x81, 10, 0, u.U16(kIndex), TransferLength16(u), SetupKind::Derived);
        case URB_FUNCTION_VENDOR_DEVICE:
        case URB_FUNCTION_VENDOR_INTERFACE:
        case URB_FUNCTION_VENDOR_ENDPOINT:
        case URB_FUNCTION_VENDOR_OTHER:
            // Vendor type 0x40 plus the recipient; VENDOR_OTHER gives 0x43 before the direction
            // and reserved bits are added.
            return VendorOrClass(
                u, static_cast<std::uint8_t>(
                       0x40 | Recipient(f, URB_FUNCTION_VENDOR_DEVICE, URB_FUNCTION_VENDOR_INTERFACE,
                                        URB_FUNCTION_VENDOR_ENDPOINT, URB_FUNCTION_VENDOR_OTHER)));
        case URB_FUNCTION_CLASS_DEVICE:
        case URB_FUNCTION_CLASS_INTERFACE:
        case URB_FUNCTION_CLASS_ENDPOINT:
        case URB_FUNCTION_CLASS_OTHER:
            // Class type 0x20 plus the recipient.
            return VendorOrClass(
                u, static_cast<std::uint8_t>(
                       0x20 | Recipient(f, URB_FUNCTION_CLASS_DEVICE, URB_FUNCTION_CLASS_INTERFACE,
                                        URB_FUNCTION_CLASS_ENDPOINT, URB_FUNCTION_CLASS_OTHER)));
        case URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL:
        case URB_FUNCTION_SYNC_RESET_PIPE:
        case URB_FUNCTION_SYNC_CLEAR_STALL:
            // These functions take their wIndex from the caller's endpointAddress rather than from
            // the URB.
            return ResetPipe(endpointAddress);
        default:
            // Functions without a setup packet give a default SetupPacket.
            return {};
    }
}

// At completion the same builders apply to configuration, interface, control-transfer and reset
// URBs, while vendor and class packets are read back as they were written.
SetupPacket CompletionSetupPacket(const UrbView& u, std::uint8_t endpointAddress) noexcept {
    switch (u.Function()) {
        case URB_FUNCTION_SELECT_CONFIGURATION:
            return SelectConfiguration(u);
        case URB_FUNCTION_SELECT_INTERFACE:
            return SelectInterface(u);
        case URB_FUNCTION_CONTROL_TRANSFER:
        case URB_FUNCTION_CONTROL_TRANSFER_EX:
            return RealFromUrb(u);
        case URB_FUNCTION_VENDOR_DEVICE:
        case URB_FUNCTION_VENDOR_INTERFACE:
        case URB_FUNCTION_VENDOR_ENDPOINT:
        case URB_FUNCTION_VENDOR_OTHER:
        case URB_FUNCTION_CLASS_DEVICE:
        case URB_FUNCTION_CLASS_INTERFACE:
        case URB_FUNCTION_CLASS_ENDPOINT:
        case URB_FUNCTION_CLASS_OTHER:
            // As the class driver wrote the fields, wLength the length transferred.
            return Make(u.U8(kRequestTypeReservedBits), u.U8(kRequest), u.U16(kValue), u.U16(kIndex),
                        TransferLength16(u), SetupKind::Real);
        case URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL:
        case URB_FUNCTION_SYNC_RESET_PIPE:
        case URB_FUNCTION_SYNC_CLEAR_STALL:
            return ResetPipe(endpointAddress);
        default:
            // Get-descriptor, feature and status requests are rebuilt only at submission; here
            // they give a default packet.
            return {};
    }
}

}  // namespace tenrec::driver
