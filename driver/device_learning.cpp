/*
 * Reads facts from each completed URB into the shared pipe table and the device identity.
 * LearnFromCompletion chooses by URB function: a selected configuration walks each interface
 * record and enters its pipes, a selected interface also stores its class, subclass and protocol,
 * and any other function is tested as a device descriptor read whose vendor and product ids are
 * then stored. Every field is read through UrbView, and pipe records are read only while they lie
 * inside the URB. Identity fields are separate relaxed atomic stores, so each is written on its
 * own.
 */
#include "driver/device_learning.h"

#include "driver/urb_layout.h"
#include "protocol/little_endian.h"

namespace tenrec::driver {
namespace {

using namespace urb;

// Enters the pipes of the interface information at `at`; a pipe array that claims more
// pipes than the URB holds is read only as far as the URB goes.
void EnterPipes(const UrbView& u, std::size_t at, PipeTable& pipes) noexcept {
    // The count is taken as the URB states it; the Contains check below, not this value, bounds
    // what is read.
    const std::uint32_t count = u.U32(at + kInterfaceNumberOfPipes);
    for (std::uint32_t i = 0; i < count; ++i) {
        // Record i starts i records past the first, e.g. i = 2 is at + kInterfacePipes + 2 *
        // kPipeInfoSize.
        const std::size_t pipe = at + kInterfacePipes + std::size_t{i} * kPipeInfoSize;
        // Offsets only grow, so the first record that does not fit ends the walk for all later
        // ones too.
        if (!u.Contains(pipe, kPipeInfoSize)) return;
        // Keyed by the pipe handle read as 64 bits, with the endpoint address and pipe type as its
        // value.
        pipes.Enter(u.U64(pipe + kPipeInfoHandle),
                    PipeInfo{u.U8(pipe + kPipeEndpointAddress), u.U8(pipe + kPipeType)});
    }
}

void LearnConfiguration(const UrbView& u, PipeTable& pipes) noexcept {
    const auto* descriptor = static_cast<const std::uint8_t*>(u.Pointer(kConfigurationDescriptor));
    // A null configuration descriptor pointer leaves the table unchanged.
    if (descriptor == nullptr) return;
    // The configuration descriptor, not the URB, decides how many interface records are walked.
    const std::uint8_t interfaces = descriptor[kConfigNumInterfaces];
    std::size_t at = kSelectConfigurationInterface;
    for (std::uint8_t i = 0; i < interfaces; ++i) {
        EnterPipes(u, at, pipes);
        // Each interface record carries its own length, so the next one begins that many bytes
        // further on.
        at += u.U16(at + kInterfaceLength);
        // The walk stops once the next record would start at or past the URB's end, e.g. at = 100
        // with a 100-byte URB.
        if (at >= u.Length()) return;
    }
}

void LearnInterface(const UrbView& u, PipeTable& pipes, DeviceIdentity& identity) noexcept {
    identity.interfaceClass.store(u.U8(kSelectInterfaceInterface + kInterfaceClass),
                                  std::memory_order_relaxed);
    identity.interfaceSubClass.store(u.U8(kSelectInterfaceInterface + kInterfaceSubClass),
                                     std::memory_order_relaxed);
    identity.interfaceProtocol.store(u.U8(kSelectInterfaceInterface + kInterfaceProtocol),
                                     std::memory_order_relaxed);
    EnterPipes(u, kSelectInterfaceInterface, pipes);
}

// One form for every request that might read a descriptor; known stays false for functions
// ValuesOf does not list.
struct RequestValues {
    std::uint8_t requestType = 0;
    std::uint8_t request = 0;
    std::uint16_t value = 0;
    bool isControlTransfer = false;
    bool known = false;
};

// bmRequestType, bRequest and wValue of the requests that can read a device descriptor.
RequestValues ValuesOf(const UrbView& u) noexcept {
    RequestValues v;
    const std::uint16_t f = u.Function();
    switch (f) {
        case URB_FUNCTION_CONTROL_TRANSFER:
        case URB_FUNCTION_CONTROL_TRANSFER_EX:
            // Only these carry a setup packet with its own length field, which
            // LearnDeviceDescriptor checks as well.
            v.isControlTransfer = true;
            [[fallthrough]];
        case URB_FUNCTION_VENDOR_DEVICE:
        case URB_FUNCTION_VENDOR_INTERFACE:
        case URB_FUNCTION_VENDOR_ENDPOINT:
        case URB_FUNCTION_VENDOR_OTHER:
        case URB_FUNCTION_CLASS_DEVICE:
        case URB_FUNCTION_CLASS_INTERFACE:
        case URB_FUNCTION_CLASS_ENDPOINT:
        case URB_FUNCTION_CLASS_OTHER:
            // The setup packet's first byte, second byte and the 16-bit value at offset 2.
            v.requestType = u.U8(kSetupPacket);
            v.request = u.U8(kSetupPacket + 1);
            v.value = u.U16(kSetupPacket + 2);
            v.known = true;
            return v;
        case URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE:
        case URB_FUNCTION_GET_DESCRIPTOR_FROM_ENDPOINT:
        case URB_FUNCTION_GET_DESCRIPTOR_FROM_INTERFACE:
            // These functions carry no setup packet, so the values are built from the function;
            // only the device form, 0x80, can pass LearnDeviceDescriptor's test, and an interface
            // read gets 0x81 and is skipped.
            v.requestType = f == URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE     ? 0x80
                            : f == URB_FUNCTION_GET_DESCRIPTOR_FROM_ENDPOINT ? 0x82
                                                                             : 0x81;
            v.request = 6;
            v.value = u.U16(kDescriptorIndex);
            v.known = true;
            return v;
        case URB_FUNCTION_SET_DESCRIPTOR_TO_DEVICE:
        case URB_FUNCTION_SET_DESCRIPTOR_TO_ENDPOINT:
        case URB_FUNCTION_SET_DESCRIPTOR_TO_INTERFACE:
            // requestType stays 0, so a set-descriptor request never passes the 0x80 test.
            v.request = 7;
            v.value = u.U16(kDescriptorIndex);
            v.known = true;
            return v;
        default:
            return v;
    }
}

// idVendor and idProduct sit at 8 and 10; a read shorter than 12 bytes (the 8-byte first
// read during enumeration) does not reach them.
constexpr std::uint32_t kDescriptorBytesNeeded = 12;

// Stores ids only for an IN read matching 0x80, 6 and 0x0100 whose buffer reaches 12 bytes; an
// 8-byte read fails at transferBufferLength 8 < 12.
void LearnDeviceDescriptor(const UrbFacts& f, Direction direction, DeviceIdentity& identity) noexcept {
    const RequestValues v = ValuesOf(f.urb);
    if (!v.known || v.requestType != 0x80 || v.request != 6 || v.value != 0x0100) return;
    if (direction != Direction::In || f.transferBufferLength < kDescriptorBytesNeeded) return;
    // A 64-byte buffer whose setup packet asked for only 8 bytes is rejected too, since at most 8
    // bytes came back.
    if (v.isControlTransfer && f.urb.U16(kSetupLength) < kDescriptorBytesNeeded) return;
    const auto data = f.Data(kDescriptorBytesNeeded);
    // An empty span means the 12 bytes could not be had, so the ids are left as they were.
    if (data.empty()) return;
    identity.idVendor.store(protocol::LoadLe<std::uint16_t>(data.data() + kDeviceIdVendor),
                            std::memory_order_relaxed);
    identity.idProduct.store(protocol::LoadLe<std::uint16_t>(data.data() + kDeviceIdProduct),
                             std::memory_order_relaxed);
}

}  // namespace

// Selection functions only enter pipes; every other function is offered to the descriptor test,
// which ignores anything it does not match.
void LearnFromCompletion(const UrbFacts& facts, Direction direction, PipeTable& pipes,
                         DeviceIdentity& identity) noexcept {
    switch (facts.urb.Function()) {
        case URB_FUNCTION_SELECT_CONFIGURATION:
            LearnConfiguration(facts.urb, pipes);
            return;
        case URB_FUNCTION_SELECT_INTERFACE:
            LearnInterface(facts.urb, pipes, identity);
            return;
        default:
            LearnDeviceDescriptor(facts, direction, identity);
            return;
    }
}

}  // namespace tenrec::driver
