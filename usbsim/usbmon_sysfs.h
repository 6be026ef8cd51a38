#pragma once
// A real USB device as Linux's sysfs describes it (ROOT/bus/usb/devices/*, ROOT normally
// /sys): found by bus and address, with the descriptors the kernel keeps of it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tenrec::usbsim {

struct SysfsUsbDevice {
    std::filesystem::path directory;  // ROOT/bus/usb/devices/<port path>
    std::uint16_t bus = 0;
    std::uint16_t address = 0;
    std::vector<std::uint8_t> deviceDescriptor;  // 18 bytes
    std::vector<std::uint8_t> configuration;     // the active configuration, whole
    std::string manufacturer;                    // UTF-8, as sysfs gives them
    std::string product;
    std::string serial;
    std::string speed;  // Mbit/s as sysfs writes it ("480", "1.5")

    /// Whether the node still stands for the same device (it vanishes, or another device
    /// takes the address, when this one is unplugged).
    [[nodiscard]] bool StillThere() const;
};

/// Device `address` on bus `bus` under `sysRoot`; nullopt with `error` when there is none or
/// its descriptors cannot be read.
[[nodiscard]] std::optional<SysfsUsbDevice> FindSysfsUsbDevice(const std::filesystem::path& sysRoot,
                                                               std::uint16_t bus, std::uint16_t address,
                                                               std::string& error);

}  // namespace tenrec::usbsim
