#include "app/pcap/usbpcap_route.h"

#include "app/decode/urb_function_codes.h"
#include "protocol/capture_record.h"

namespace tenrec::pcap {
namespace {

using decode::UrbField;

constexpr std::uint8_t kDirectionIn = 0x80;

// The endpoint of a data transfer: the recorded pipe, or, when the driver did not know the
// pipe, endpoint 0 with the direction the URB asks for.
std::uint8_t DataEndpoint(const decode::RecordView& record, const decode::UrbView& urb) noexcept {
    if (record.HasFlags(protocol::RECORD_PIPE_KNOWN)) return record.Header().EndpointAddress;
    const auto flags = urb.Get<UrbField::TransferFlags>();
    return flags && (*flags & decode::USBD_TRANSFER_DIRECTION_IN) != 0 ? kDirectionIn : 0;
}

// Both stages show the direction of the data stage, which bmRequestType gives: USBPcap sets
// bit 7 on the setup stage of an IN request too.
std::uint8_t ControlEndpoint(std::uint8_t number, const decode::SetupPacket& setup) noexcept {
    return (setup.bmRequestType() & kDirectionIn) != 0 ? number | kDirectionIn : number;
}

}  // namespace

UsbPcapTransfer TransferOfPipeType(std::uint8_t pipeType) noexcept {
    switch (pipeType) {
        case protocol::kPipeTypeControl:
            return UsbPcapTransfer::Control;
        case protocol::kPipeTypeIsochronous:
            return UsbPcapTransfer::Isochronous;
        case protocol::kPipeTypeBulk:
            return UsbPcapTransfer::Bulk;
        case protocol::kPipeTypeInterrupt:
            return UsbPcapTransfer::Interrupt;
        default:
            return UsbPcapTransfer::Unknown;
    }
}

UsbPcapRoute RouteOf(const decode::RecordView& record, decode::UrbLayout layout) noexcept {
    const decode::UrbView urb = record.Urb(layout);
    UsbPcapRoute route;
    const auto function = urb.Function();
    if (!function) return route;
    route.function = *function;
    const bool pipeKnown = record.HasFlags(protocol::RECORD_PIPE_KNOWN);

    switch (*function) {
        case decode::URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER:
            // Without the pipe the URB cannot tell bulk from interrupt; bulk is the common case.
            route.transfer = pipeKnown && record.Header().PipeType == protocol::kPipeTypeInterrupt
                                 ? UsbPcapTransfer::Interrupt
                                 : UsbPcapTransfer::Bulk;
            route.endpoint = DataEndpoint(record, urb);
            return route;
        case decode::URB_FUNCTION_ISOCH_TRANSFER:
            route.transfer = UsbPcapTransfer::Isochronous;
            route.endpoint = DataEndpoint(record, urb);
            return route;
        case decode::URB_FUNCTION_CONTROL_TRANSFER:
        case decode::URB_FUNCTION_CONTROL_TRANSFER_EX: {
            route.transfer = UsbPcapTransfer::Control;
            route.setup = decode::BuildSetupPacket(record, layout, true).packet;
            const std::uint8_t number = pipeKnown ? record.Header().EndpointAddress & 0x0F : 0;
            route.endpoint = ControlEndpoint(number, route.setup);
            return route;
        }
        default:
            break;
    }

    // The functions that stand for a standard, class or vendor request on the default pipe.
    const decode::BuiltSetupPacket built = decode::BuildSetupPacket(record, layout, true);
    if (built.source != decode::SetupPacketSource::None) {
        route.transfer = UsbPcapTransfer::Control;
        route.setup = built.packet;
        route.endpoint = ControlEndpoint(0, route.setup);
        return route;
    }
    route.transfer = UsbPcapTransfer::IrpInfo;
    route.endpoint = pipeKnown ? record.Header().EndpointAddress : 0;
    return route;
}

}  // namespace tenrec::pcap
