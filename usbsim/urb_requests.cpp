/*
 * Reads URBs the way a bus driver does before putting them on the wire. TransferBufferOf finds the
 * data a URB points at, and MinimumUrbLength gives the least header length each function needs.
 * ControlSetupOf rebuilds the eight-byte setup packet that each control-type function stands for,
 * taking recipient bits from RecipientOf and the standard request codes of the USB specification.
 */
#include "usbsim/urb_requests.h"

#include <cstddef>
#include <cstring>

namespace tenrec::usbsim {

using namespace tenrec::kernel;

std::span<std::uint8_t> TransferBufferOf(URB& urb) noexcept {
    // Every transfer-carrying form shares these three fields at the same offsets.
    auto& t = urb.UrbControlTransfer;
    // A zero length gives an empty span even when a buffer pointer is set.
    if (t.TransferBufferLength == 0) return {};
    void* address = t.TransferBuffer;
    // A direct pointer wins over the MDL. The MDL is mapped only when that pointer is null, and a
    // failed mapping gives an empty span.
    if (address == nullptr && t.TransferBufferMDL != nullptr) {
        address = MmGetSystemAddressForMdlSafe(t.TransferBufferMDL, NormalPagePriority);
    }
    if (address == nullptr) return {};
    return {static_cast<std::uint8_t*>(address), t.TransferBufferLength};
}

std::uint16_t MinimumUrbLength(std::uint16_t function) noexcept {
    switch (function) {
        case URB_FUNCTION_SELECT_CONFIGURATION:
            // Only the fixed part up to the interface list, whose length varies with the
            // interfaces it carries.
            return offsetof(_URB_SELECT_CONFIGURATION, Interface);
        case URB_FUNCTION_SELECT_INTERFACE:
            return sizeof(_URB_SELECT_INTERFACE);
        case URB_FUNCTION_ABORT_PIPE:
        case URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL:
        case URB_FUNCTION_SYNC_RESET_PIPE:
        case URB_FUNCTION_SYNC_CLEAR_STALL:
            return sizeof(_URB_PIPE_REQUEST);
        case URB_FUNCTION_TAKE_FRAME_LENGTH_CONTROL:
        case URB_FUNCTION_RELEASE_FRAME_LENGTH_CONTROL:
            return sizeof(_URB_FRAME_LENGTH_CONTROL);
        case URB_FUNCTION_GET_FRAME_LENGTH:
            return sizeof(_URB_GET_FRAME_LENGTH);
        case URB_FUNCTION_SET_FRAME_LENGTH:
            return sizeof(_URB_SET_FRAME_LENGTH);
        case URB_FUNCTION_GET_CURRENT_FRAME_NUMBER:
            return sizeof(_URB_GET_CURRENT_FRAME_NUMBER);
        case URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER:
            return sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER);
        case URB_FUNCTION_ISOCH_TRANSFER:
            // Only up to the packet array, whose length varies with NumberOfPackets.
            return offsetof(_URB_ISOCH_TRANSFER, IsoPacket);
        case URB_FUNCTION_CONTROL_TRANSFER:
        case URB_FUNCTION_CONTROL_TRANSFER_EX:
            return sizeof(_URB_CONTROL_TRANSFER);
        // Reserved codes count as unknown.
        case URB_FUNCTION_RESERVED0:
        case URB_FUNCTION_RESERVED:
            return 0;
        default:
            // Any other function whose code falls in this range is held to the descriptor-request
            // size.
            if (function >= URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE &&
                function <= URB_FUNCTION_GET_MS_FEATURE_DESCRIPTOR) {
                return sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST);
            }
            return 0;
    }
}

namespace {

// Direction bit of bmRequestType, device to host.
constexpr std::uint8_t kIn = 0x80;

// length is cut to 16 bits, so a 70000-byte buffer gives wLength 4464.
SetupPacket Make(std::uint8_t type, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                 std::uint32_t length) {
    return {type, request, value, index, static_cast<std::uint16_t>(length)};
}

// 0 device, 1 interface, 2 endpoint, 3 other, by the function's position in its group.
std::uint8_t RecipientOf(std::uint16_t function) noexcept {
    switch (function) {
        case URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE:
        case URB_FUNCTION_SET_DESCRIPTOR_TO_DEVICE:
        case URB_FUNCTION_SET_FEATURE_TO_DEVICE:
        case URB_FUNCTION_CLEAR_FEATURE_TO_DEVICE:
        case URB_FUNCTION_GET_STATUS_FROM_DEVICE:
        case URB_FUNCTION_VENDOR_DEVICE:
        case URB_FUNCTION_CLASS_DEVICE:
            return 0;
        case URB_FUNCTION_GET_DESCRIPTOR_FROM_INTERFACE:
        case URB_FUNCTION_SET_DESCRIPTOR_TO_INTERFACE:
        case URB_FUNCTION_SET_FEATURE_TO_INTERFACE:
        case URB_FUNCTION_CLEAR_FEATURE_TO_INTERFACE:
        case URB_FUNCTION_GET_STATUS_FROM_INTERFACE:
        case URB_FUNCTION_VENDOR_INTERFACE:
        case URB_FUNCTION_CLASS_INTERFACE:
            return 1;
        case URB_FUNCTION_GET_DESCRIPTOR_FROM_ENDPOINT:
        case URB_FUNCTION_SET_DESCRIPTOR_TO_ENDPOINT:
        case URB_FUNCTION_SET_FEATURE_TO_ENDPOINT:
        case URB_FUNCTION_CLEAR_FEATURE_TO_ENDPOINT:
        case URB_FUNCTION_GET_STATUS_FROM_ENDPOINT:
        case URB_FUNCTION_VENDOR_ENDPOINT:
        case URB_FUNCTION_CLASS_ENDPOINT:
            return 2;
        default:
            return 3;
    }
}

}  // namespace

bool ControlSetupOf(const URB& urb, std::uint8_t msVendorCode, SetupPacket& setup) noexcept {
    const std::uint16_t function = urb.UrbHeader.Function;
    const std::uint8_t recipient = RecipientOf(function);
    switch (function) {
        case URB_FUNCTION_CONTROL_TRANSFER:
        case URB_FUNCTION_CONTROL_TRANSFER_EX: {
            // The URB already holds the packet: its bytes are copied, and the two-byte fields are
            // read little-endian.
            const UCHAR* s = urb.UrbControlTransfer.SetupPacket;
            setup = {s[0], s[1], static_cast<std::uint16_t>(s[2] | (s[3] << 8)),
                     static_cast<std::uint16_t>(s[4] | (s[5] << 8)),
                     static_cast<std::uint16_t>(s[6] | (s[7] << 8))};
            return true;
        }
        case URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE:
        case URB_FUNCTION_GET_DESCRIPTOR_FROM_INTERFACE:
        case URB_FUNCTION_GET_DESCRIPTOR_FROM_ENDPOINT:
        case URB_FUNCTION_SET_DESCRIPTOR_TO_DEVICE:
        case URB_FUNCTION_SET_DESCRIPTOR_TO_INTERFACE:
        case URB_FUNCTION_SET_DESCRIPTOR_TO_ENDPOINT: {
            const auto& d = urb.UrbControlDescriptorRequest;
            const bool get = function == URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE ||
                             function == URB_FUNCTION_GET_DESCRIPTOR_FROM_INTERFACE ||
                             function == URB_FUNCTION_GET_DESCRIPTOR_FROM_ENDPOINT;
            // GET_DESCRIPTOR (6) is IN and SET_DESCRIPTOR (7) is OUT. wValue puts the type high
            // and the index low, so configuration type 2 index 0 gives 0x0200, and wIndex carries
            // the language id.
            setup = Make(static_cast<std::uint8_t>((get ? kIn : 0) | recipient), get ? 6 : 7,
                         static_cast<std::uint16_t>(d.Index | (d.DescriptorType << 8)), d.LanguageId,
                         d.TransferBufferLength);
            return true;
        }
        case URB_FUNCTION_SET_FEATURE_TO_DEVICE:
        case URB_FUNCTION_SET_FEATURE_TO_INTERFACE:
        case URB_FUNCTION_SET_FEATURE_TO_ENDPOINT:
        case URB_FUNCTION_SET_FEATURE_TO_OTHER:
        case URB_FUNCTION_CLEAR_FEATURE_TO_DEVICE:
        case URB_FUNCTION_CLEAR_FEATURE_TO_INTERFACE:
        case URB_FUNCTION_CLEAR_FEATURE_TO_ENDPOINT:
        case URB_FUNCTION_CLEAR_FEATURE_TO_OTHER: {
            const auto& f = urb.UrbControlFeatureRequest;
            const bool set = function == URB_FUNCTION_SET_FEATURE_TO_DEVICE ||
                             function == URB_FUNCTION_SET_FEATURE_TO_INTERFACE ||
                             function == URB_FUNCTION_SET_FEATURE_TO_ENDPOINT ||
                             function == URB_FUNCTION_SET_FEATURE_TO_OTHER;
            // SET_FEATURE is 3 and CLEAR_FEATURE is 1, host to device with no data; feature
            // requests aimed at "other" get recipient 3 from RecipientOf's default.
            setup = Make(recipient, set ? 3 : 1, f.FeatureSelector, f.Index, 0);
            return true;
        }
        case URB_FUNCTION_GET_STATUS_FROM_DEVICE:
        case URB_FUNCTION_GET_STATUS_FROM_INTERFACE:
        case URB_FUNCTION_GET_STATUS_FROM_ENDPOINT:
        case URB_FUNCTION_GET_STATUS_FROM_OTHER: {
            const auto& g = urb.UrbControlGetStatusRequest;
            // GET_STATUS (0) is IN, with wValue 0 and the status target in wIndex.
            setup = Make(static_cast<std::uint8_t>(kIn | recipient), 0, 0, g.Index, g.TransferBufferLength);
            return true;
        }
        case URB_FUNCTION_GET_CONFIGURATION:
            // GET_CONFIGURATION (8) goes to the device; GET_INTERFACE (10) goes to the interface
            // named in wIndex.
            setup = Make(kIn, 8, 0, 0, urb.UrbControlGetConfigurationRequest.TransferBufferLength);
            return true;
        case URB_FUNCTION_GET_INTERFACE: {
            const auto& g = urb.UrbControlGetInterfaceRequest;
            setup = Make(kIn | 1, 10, 0, g.Interface, g.TransferBufferLength);
            return true;
        }
        case URB_FUNCTION_VENDOR_DEVICE:
        case URB_FUNCTION_VENDOR_INTERFACE:
        case URB_FUNCTION_VENDOR_ENDPOINT:
        case URB_FUNCTION_VENDOR_OTHER:
        case URB_FUNCTION_CLASS_DEVICE:
        case URB_FUNCTION_CLASS_INTERFACE:
        case URB_FUNCTION_CLASS_ENDPOINT:
        case URB_FUNCTION_CLASS_OTHER: {
            const auto& v = urb.UrbControlVendorClassRequest;
            const bool vendor =
                function == URB_FUNCTION_VENDOR_DEVICE || function == URB_FUNCTION_VENDOR_INTERFACE ||
                function == URB_FUNCTION_VENDOR_ENDPOINT || function == URB_FUNCTION_VENDOR_OTHER;
            const bool in = (v.TransferFlags & USBD_TRANSFER_DIRECTION_IN) != 0;
            // The type byte is built from 0x40 for vendor or 0x20 for class, the recipient,
            // reserved bits 2 to 4 from the URB, and the IN bit; a vendor IN request to an
            // interface gives 0xC1.
            const auto type = static_cast<std::uint8_t>((vendor ? 0x40 : 0x20) | recipient |
                                                        (v.RequestTypeReservedBits & 0x1C) | (in ? kIn : 0));
            setup = Make(type, v.Request, v.Value, v.Index, v.TransferBufferLength);
            return true;
        }
        case URB_FUNCTION_GET_MS_FEATURE_DESCRIPTOR: {
            const auto& m = urb.UrbOSFeatureDescriptorRequest;
            // The recipient keeps its low five bits, and 0xC0 makes this a vendor IN request.
            // bRequest is the device's own vendor code, wValue holds the interface number high and
            // the page low, and wIndex selects the feature descriptor.
            const std::uint8_t to = m.Recipient & 0x1F;
            setup = Make(static_cast<std::uint8_t>(0xC0 | to), msVendorCode,
                         static_cast<std::uint16_t>((m.InterfaceNumber << 8) | m.MS_PageIndex),
                         m.MS_FeatureDescriptorIndex, m.TransferBufferLength);
            return true;
        }
        default:
            // Any function not listed, such as bulk, isochronous or pipe requests, is not a
            // control request.
            return false;
    }
}

}  // namespace tenrec::usbsim
