/*
 * Locates a real USB device under a sysfs root by bus number and address. From its node it gathers
 * the device descriptor and the active configuration out of the binary descriptors file, plus the
 * text attributes. The small readers return empty or nullopt on failure, and the finder turns
 * those results into error texts. StillThere rechecks the same node later to notice unplugging.
 */
#include "usbsim/usbmon_sysfs.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "usbsim/plug_options.h"

namespace tenrec::usbsim {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kDeviceDescriptorLength = 18;
constexpr std::uint8_t kConfigurationType = 2;
// The descriptors file holds every configuration; far below this.
constexpr std::uintmax_t kMaxDescriptorBytes = 1 << 20;

std::string ReadLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    // Trailing CR, LF and spaces are dropped, so a value such as "480 " parses and prints as 480.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return line;
}

// Empty text, a missing file included, gives nullopt without parsing, so callers can tell an
// absent attribute from a number.
std::optional<std::uint64_t> ReadNumber(const fs::path& file) {
    const std::string text = ReadLine(file);
    if (text.empty()) return std::nullopt;
    return ParseNumber(text);
}

// A file_size error is not fatal: the read still proceeds, and the limit is then applied to what
// was actually read, which empties the result when it is exceeded.
std::vector<std::uint8_t> ReadBytes(const fs::path& file) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    std::vector<std::uint8_t> bytes;
    // sysfs reports attribute files with their nominal size; read what is there, bounded.
    std::ifstream in(file, std::ios::binary);
    if (!in || (!ec && size > kMaxDescriptorBytes)) return bytes;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (bytes.size() > kMaxDescriptorBytes) bytes.clear();
    return bytes;
}

// The configuration whose bConfigurationValue is `active` (the first one when none is active).
std::vector<std::uint8_t> ActiveConfiguration(const std::vector<std::uint8_t>& all,
                                              std::optional<std::uint64_t> active) {
    std::vector<std::uint8_t> first;
    std::size_t at = kDeviceDescriptorLength;
    while (at + 9 <= all.size()) {
        const std::size_t total = static_cast<std::size_t>(all[at + 2] | (all[at + 3] << 8));
        // A block that is not a configuration, claims fewer than its own 9 header bytes, or runs
        // past the end stops the scan; configurations found before it still count.
        if (all[at + 1] != kConfigurationType || total < 9 || at + total > all.size()) break;
        std::vector<std::uint8_t> config(all.begin() + static_cast<std::ptrdiff_t>(at),
                                         all.begin() + static_cast<std::ptrdiff_t>(at + total));
        // Byte 5 is bConfigurationValue. Example: 18 device bytes, then a 32-byte configuration
        // with value 1 and a 25-byte one with value 2; with active 2 the scan moves to offset 50
        // and returns the second.
        if (active && config[5] == *active) return config;
        if (first.empty()) first = std::move(config);
        at += total;
    }
    return first;
}

}  // namespace

// A missing attribute, or numbers that differ after a replug, makes this false.
bool SysfsUsbDevice::StillThere() const {
    const auto devnum = ReadNumber(directory / "devnum");
    const auto busnum = ReadNumber(directory / "busnum");
    return devnum && busnum && *devnum == address && *busnum == bus;
}

std::optional<SysfsUsbDevice> FindSysfsUsbDevice(const fs::path& sysRoot, std::uint16_t bus,
                                                 std::uint16_t address, std::string& error) {
    const fs::path devices = sysRoot / "bus" / "usb" / "devices";
    const std::string name = std::to_string(bus) + "." + std::to_string(address);
    std::error_code ec;
    fs::directory_iterator it(devices, ec);
    if (ec) {
        error = "cannot list the USB devices in " + devices.string() + ": " + ec.message();
        return std::nullopt;
    }
    for (const fs::directory_entry& entry : it) {
        // Interfaces ("1-2:1.0") have no bus and device numbers of their own.
        if (entry.path().filename().string().find(':') != std::string::npos) continue;
        SysfsUsbDevice device;
        device.directory = entry.path();
        device.bus = bus;
        device.address = address;
        // The requested numbers are set first so that StillThere serves as the match test for each
        // node.
        if (!device.StillThere()) continue;
        const std::vector<std::uint8_t> all = ReadBytes(device.directory / "descriptors");
        // The first matching node settles the search: a bad descriptors file is reported rather
        // than passed over in favour of another node.
        if (all.size() < kDeviceDescriptorLength || all[0] != kDeviceDescriptorLength || all[1] != 1) {
            error = "the USB device " + name + " (" + device.directory.string() +
                    ") has no readable device descriptor in its descriptors file";
            return std::nullopt;
        }
        device.deviceDescriptor.assign(all.begin(), all.begin() + kDeviceDescriptorLength);
        device.configuration = ActiveConfiguration(all, ReadNumber(device.directory / "bConfigurationValue"));
        if (device.configuration.empty()) {
            error = "the USB device " + name + " (" + device.directory.string() +
                    ") has no configuration descriptor in its descriptors file";
            return std::nullopt;
        }
        device.manufacturer = ReadLine(device.directory / "manufacturer");
        device.product = ReadLine(device.directory / "product");
        device.serial = ReadLine(device.directory / "serial");
        device.speed = ReadLine(device.directory / "speed");
        return device;
    }
    error = "no USB device " + name + " in " + devices.string() +
            " (bus and device numbers as lsusb shows them: Bus N Device ADDR)";
    return std::nullopt;
}

}  // namespace tenrec::usbsim
