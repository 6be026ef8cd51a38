/*
 * Builds the kit that taps a real Linux USB device: it checks the bus and address options, reads
 * the device's descriptors and texts from sysfs, opens a usbmon tap on its bus, and turns the
 * sysfs data into a replay script. The tap feeds a ReplayFeed that drives a ReplayClass driver,
 * and a ReplayDevice model answers from the same shared script. Each failing step leaves the kit
 * empty, with `error` set by that step.
 */
#include "usbsim/usbmon_kind.h"

#include <cstdio>

#include "platform/kernel/unicode_string.h"
#include "usbsim/class_drivers/replay_class.h"
#include "usbsim/models/replay_device.h"
#include "usbsim/replay_feed.h"
#include "usbsim/usbmon_sysfs.h"
#include "usbsim/usbmon_tap.h"

namespace tenrec::usbsim {

namespace {

// Upper bounds for the options: the bus must fit the 16-bit field it is cast to, and a USB address
// is at most 127.
constexpr std::uint16_t kMaxBus = 0xFFFF;
constexpr std::uint16_t kMaxAddress = 127;

std::shared_ptr<const ReplayScript> ScriptOf(const SysfsUsbDevice& device) {
    auto script = std::make_shared<ReplayScript>();
    script->device = {device.bus, device.address};
    script->deviceDescriptor = device.deviceDescriptor;
    script->configuration = device.configuration;
    const auto& d = script->deviceDescriptor;
    const auto put = [&](std::uint8_t index, const std::string& text) {
        // Index 0 means the device has no such string, and an empty sysfs text leaves nothing to
        // report, so neither adds an entry.
        if (index != 0 && !text.empty()) script->strings[index] = kernel::ToUtf16(text);
    };
    // Bytes 14 to 16 of a device descriptor are iManufacturer, iProduct and iSerialNumber;
    // FindSysfsUsbDevice guarantees that all 18 bytes are present.
    put(d[14], device.manufacturer);
    put(d[15], device.product);
    put(d[16], device.serial);
    // Every endpoint of the configuration: which alternate setting the real driver selects
    // shows only later, in the traffic.
    std::vector<pcap_import::InterfaceInfo> interfaces;
    std::vector<pcap_import::EndpointInfo> endpoints;
    pcap_import::ParseConfigurationDescriptor(script->configuration, interfaces, endpoints);
    for (const pcap_import::EndpointInfo& e : endpoints) script->endpoints[e.address] = e.pipeType;
    FillIdentityTexts(*script);
    return script;
}

}  // namespace

DeviceKit MakeUsbmonKit(const PlugOptions& options, std::string& error) {
    DeviceKit kit;
    const auto bus = ParseNumber(options.Text("bus", ""));
    const auto address = ParseNumber(options.Text("device", ""));
    // Missing, zero or out-of-range values stop here, before the casts to 16 bits below.
    if (!bus || *bus == 0 || *bus > kMaxBus || !address || *address == 0 || *address > kMaxAddress) {
        error = "usbmon needs bus=N,device=ADDR (as lsusb shows them: Bus N Device ADDR)";
        return kit;
    }
    const std::filesystem::path sysRoot = options.Text("sysfs", "/sys");
    std::optional<std::filesystem::path> saved;
    // A saved capture replaces the live interface, but sysfs is still read for the descriptors.
    if (options.Has("capture")) saved = options.Text("capture", "");
    const auto device = FindSysfsUsbDevice(sysRoot, static_cast<std::uint16_t>(*bus),
                                           static_cast<std::uint16_t>(*address), error);
    if (!device) return kit;
    auto tap = UsbmonTap::Open(static_cast<std::uint16_t>(*bus), *device, saved, "/dev", error);
    if (tap == nullptr) return kit;
    std::fprintf(
        stderr, "usbsim: tapping USB device %u.%u (%s%s%s) through usbmon%u\n", static_cast<unsigned>(*bus),
        static_cast<unsigned>(*address), device->directory.c_str(), device->speed.empty() ? "" : ", ",
        device->speed.empty() ? "" : (device->speed + " Mbit/s").c_str(), static_cast<unsigned>(*bus));
    const std::shared_ptr<const ReplayScript> script = ScriptOf(*device);
    auto feed = std::make_unique<ReplayFeed>(std::move(tap), script->device);
    auto model = std::make_shared<ReplayDevice>(script);
    kit.driver = std::make_unique<ReplayClass>(script, std::move(feed), model, 0.0, true);
    kit.model = std::move(model);
    kit.defaultRate = 0;  // each step waits for the device's next packet
    kit.timing = {std::chrono::microseconds(0), std::chrono::microseconds(0), 0};
    return kit;
}

}  // namespace tenrec::usbsim
