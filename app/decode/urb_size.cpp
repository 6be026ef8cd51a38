/*
 * Computes how many bytes a URB of a given function takes in a layout when nothing optional is
 * present. Named cases cover configuration and interface selection, bulk, isochronous and control
 * transfers. Every other code is sized from the group bits UrbGroupMask reports for it. All sizes
 * come from the layout's pointer width, header size and setup packet offset.
 */
#include "app/decode/urb_size.h"

#include "app/decode/urb_function_codes.h"
#include "app/decode/urb_names.h"

namespace tenrec::decode {

std::size_t UrbSizeOf(UrbLayout layout, std::uint16_t function, std::size_t isoPackets) noexcept {
    const std::size_t pointer = PointerWidth(layout);
    const std::size_t header = UrbHeaderSize(layout);
    const std::size_t requestEnd = SetupPacketOffset(layout) + kSetupPacketSize;
    switch (function) {
        case URB_FUNCTION_SELECT_CONFIGURATION:
            return header + 2 * pointer;
        case URB_FUNCTION_SELECT_INTERFACE:
            return header + pointer + InterfaceInformationSize(layout);  // the handle, one interface
        case URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER:
            return SetupPacketOffset(layout);  // ends with the host controller area
        case URB_FUNCTION_ISOCH_TRANSFER:
            // Only this branch uses isoPackets: 3 packets add 3 * kIsoPacketDescriptorSize past
            // the array offset.
            return IsoPacketArrayOffset(layout) + isoPackets * kIsoPacketDescriptorSize;
        case URB_FUNCTION_CONTROL_TRANSFER:
        case URB_FUNCTION_CONTROL_TRANSFER_EX:
            return requestEnd;
        default:
            break;
    }
    const std::uint8_t groups = UrbGroupMask(function);
    // The group bits are tested in this order, so a code in both groups gets the control-request
    // size.
    if ((groups & kUrbGroupOther) != 0) return requestEnd;  // the control-request forms
    if ((groups & kUrbGroupPipeHandle) != 0) return header + 2 * pointer;
    return header + 8;
}

}  // namespace tenrec::decode
