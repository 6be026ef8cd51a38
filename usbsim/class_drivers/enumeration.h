#pragma once
// What a Windows stack does once a device's function driver starts: reads the device
// descriptor (8 bytes, then all 18), the configuration descriptor (9 bytes, then its
// total length), the language list and the strings, and selects the configuration
// with alternate setting 0 of every interface.

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "platform/kernel/wdm.h"
#include "usbsim/function_device.h"
#include "usbsim/urb_build.h"

namespace tenrec::usbsim {

struct PipeInfo {
    kernel::USBD_PIPE_HANDLE handle = nullptr;
    kernel::USBD_PIPE_TYPE type = kernel::UsbdPipeTypeControl;
    std::uint16_t maxPacketSize = 0;
    std::uint8_t interfaceNumber = 0;
};

struct EnumeratedDevice {
    std::vector<std::uint8_t> deviceDescriptor;
    std::vector<std::uint8_t> configuration;
    kernel::USBD_CONFIGURATION_HANDLE configurationHandle = nullptr;
    std::map<std::uint8_t, PipeInfo> pipes;  // by endpoint address

    [[nodiscard]] kernel::USBD_PIPE_HANDLE Pipe(std::uint8_t endpoint) const {
        const auto found = pipes.find(endpoint);
        return found == pipes.end() ? nullptr : found->second.handle;
    }
};

/// Runs the enumeration; the status of the first request that failed, else STATUS_SUCCESS.
kernel::NTSTATUS Enumerate(FunctionDevice& device, EnumeratedDevice& out);

/// SELECT_CONFIGURATION of the enumerated configuration, alternate setting 0 of every interface;
/// records the pipes.
kernel::NTSTATUS SelectConfiguration(FunctionDevice& device, EnumeratedDevice& enumerated);

/// The SELECT_CONFIGURATION and SELECT_INTERFACE URBs the two calls above and below send;
/// nullopt when the configuration has no such settings.
[[nodiscard]] std::optional<UrbBuffer> BuildSelectConfiguration(const EnumeratedDevice& enumerated);
[[nodiscard]] std::optional<UrbBuffer> BuildSelectInterface(const EnumeratedDevice& enumerated,
                                                            std::uint8_t interfaceNumber,
                                                            std::uint8_t alternateSetting);

/// SELECT_INTERFACE of (interface, alternate setting); refreshes that interface's pipes.
kernel::NTSTATUS SelectAlternate(FunctionDevice& device, EnumeratedDevice& enumerated,
                                 std::uint8_t interfaceNumber, std::uint8_t alternateSetting);

}  // namespace tenrec::usbsim
