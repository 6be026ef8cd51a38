/*
 * Lays out select-configuration and select-interface URBs in a UrbBuilder. Each interface is
 * written as one interface-information record whose Length covers its pipe array. Records follow
 * one another after the configuration fields. The URB length is computed up front from the same
 * per-interface sizes that PutInterface returns, so the two agree.
 */
#include "urb_builder.h"

namespace tenrec::driver::test {

// Length is the fixed part up to the pipe array plus one pipe record per pipe; a two-pipe
// interface gives kInterfacePipes + 2 * kPipeInfoSize.
std::uint16_t PutInterface(UrbBuilder& b, std::size_t at, const InterfaceSetup& iface) {
    const auto length =
        static_cast<std::uint16_t>(urb::kInterfacePipes + iface.pipes.size() * urb::kPipeInfoSize);
    b.Put<std::uint16_t>(at + urb::kInterfaceLength, length);
    b.Put<std::uint8_t>(at + urb::kInterfaceNumber, iface.number);
    b.Put<std::uint8_t>(at + urb::kInterfaceAlternateSetting, iface.alternateSetting);
    b.Put<std::uint8_t>(at + urb::kInterfaceClass, iface.interfaceClass);
    b.Put<std::uint8_t>(at + urb::kInterfaceSubClass, iface.subClass);
    b.Put<std::uint8_t>(at + urb::kInterfaceProtocol, iface.protocol);
    b.Put<std::uint32_t>(at + urb::kInterfaceNumberOfPipes, static_cast<std::uint32_t>(iface.pipes.size()));
    for (std::size_t i = 0; i < iface.pipes.size(); ++i) {
        const std::size_t p = at + urb::kInterfacePipes + i * urb::kPipeInfoSize;
        // Every pipe gets a maximum packet size of 64.
        b.Put<std::uint16_t>(p, 64);  // MaximumPacketSize
        b.Put<std::uint8_t>(p + urb::kPipeEndpointAddress, iface.pipes[i].endpointAddress);
        b.Put<std::uint32_t>(p + urb::kPipeType, iface.pipes[i].pipeType);
        b.Put<std::uint64_t>(p + urb::kPipeInfoHandle, iface.pipes[i].handle);
    }
    return length;
}

UrbBuilder SelectConfigurationUrb(const std::uint8_t* descriptor,
                                  const std::vector<InterfaceSetup>& interfaces) {
    std::size_t length = urb::kSelectConfigurationInterface;
    for (const auto& i : interfaces) length += urb::kInterfacePipes + i.pipes.size() * urb::kPipeInfoSize;
    UrbBuilder b(urb::URB_FUNCTION_SELECT_CONFIGURATION, static_cast<std::uint16_t>(length));
    b.Pointer(urb::kConfigurationDescriptor, descriptor);
    std::size_t at = urb::kSelectConfigurationInterface;
    // Each record starts where the previous one ended, using the length PutInterface returns.
    for (const auto& i : interfaces) at += PutInterface(b, at, i);
    return b;
}

UrbBuilder SelectInterfaceUrb(const InterfaceSetup& iface) {
    const auto length =
        static_cast<std::uint16_t>(kSelectInterfaceBaseSize + iface.pipes.size() * urb::kPipeInfoSize);
    UrbBuilder b(urb::URB_FUNCTION_SELECT_INTERFACE, length);
    PutInterface(b, urb::kSelectInterfaceInterface, iface);
    return b;
}

// A 9-byte configuration descriptor header: length 9, type 2, total length 32, the interface
// count, the configuration value, no string index, attributes 0x80 and power 50.
std::vector<std::uint8_t> ConfigurationDescriptor(std::uint8_t interfaces, std::uint8_t configurationValue) {
    return {9, 2, 32, 0, interfaces, configurationValue, 0, 0x80, 50};
}

}  // namespace tenrec::driver::test
