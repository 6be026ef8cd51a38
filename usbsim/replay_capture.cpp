/*
 * Reads a USB capture once to build the ReplayScript of one device. Every event goes into a
 * DeviceSurvey. Events of the chosen device, or of every device when none is named, go to a
 * DeviceLearner per device, which feeds a ReplayScriptBuilder and records endpoint types,
 * Bulk-Only command endpoints and descriptors from completed GET_DESCRIPTOR transfers. After the
 * pass the busiest device is picked when none was named. Missing descriptors are then made up from
 * the traffic, and manufacturer, product, serial and main interface are filled from the
 * descriptors and strings.
 */
#include "usbsim/replay_capture.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>

#include "platform/kernel/usbd.h"
#include "protocol/little_endian.h"
#include "usbsim/descriptor_builder.h"
#include "usbsim/plug_options.h"
#include "usbsim/replay_script_builder.h"
#include "usbsim/usb_event_source.h"

namespace tenrec::usbsim {

using pcap_import::DeviceAddress;
using pcap_import::TransferType;
using pcap_import::UsbEvent;

namespace {

constexpr std::uint8_t kDirectionIn = 0x80;
constexpr std::uint8_t kGetDescriptor = 6;
constexpr std::uint8_t kDeviceDescriptorType = 1;
constexpr std::uint8_t kConfigurationDescriptorType = 2;
constexpr std::uint8_t kStringDescriptorType = 3;
// Once 64 indices are held, further string descriptors are ignored, even for an index already
// held.
constexpr std::size_t kMaxStrings = 64;

// What one device's transfers show while the survey reads them: the descriptors the device
// sent, the endpoints used, and which bulk OUT endpoints carry Bulk-Only command wrappers.
class DeviceLearner {
public:
    explicit DeviceLearner(ReplayScript& script) : m_script(script) {}

    // Drains each step the builder has ready. Every step notes its transfer, and a completion step
    // also learns descriptors and then tells the builder the transfer is done.
    void Add(const UsbEvent& event) {
        m_builder.Add(event);
        while (m_builder.StepCount() != 0) {
            const ReplayStep step = m_builder.StepAt(0);
            m_builder.PopStep();
            ReplayTransfer& t = m_builder.Transfer(step.transfer);
            Note(t);
            if (!step.completion) continue;
            Learn(t);
            m_builder.Done(step.transfer);
        }
    }

    // Endpoints that carried a 31-byte OUT payload starting with "USBC", the Bulk-Only command
    // wrapper's size and signature.
    std::set<std::uint8_t> commandEndpoints;

private:
    void Note(const ReplayTransfer& t) {
        // Endpoint number 0, control and unknown transfers are skipped. The transfer type is
        // stored as a byte, and a later transfer on the same address overwrites it.
        if ((t.endpoint & 0x0F) != 0 && t.transfer != TransferType::Control &&
            t.transfer != TransferType::Unknown)
            m_script.endpoints[t.endpoint] = static_cast<std::uint8_t>(t.transfer);
        if (t.outData.size() == 31 && std::memcmp(t.outData.data(), "USBC", 4) == 0)
            commandEndpoints.insert(t.endpoint);
    }

    // The descriptors the device sent while the capture ran.
    void Learn(const ReplayTransfer& t) {
        // Only transfers with a setup packet and a status with bit 31 clear; USBD failure statuses
        // set that bit.
        if (!t.setup || (t.status & 0x80000000u) != 0) return;
        const auto& s = *t.setup;
        // bmRequestType must be exactly 0x80 (standard, device recipient, IN). s[3] and s[2] are
        // the high and low bytes of wValue: descriptor type and index.
        if (s[0] != kDirectionIn || s[1] != kGetDescriptor) return;
        const std::vector<std::uint8_t>& d = t.inData;
        switch (s[3]) {
            case kDeviceDescriptorType:
                if (d.size() >= 18 && d[1] == kDeviceDescriptorType)
                    m_script.deviceDescriptor.assign(d.begin(), d.begin() + 18);
                break;
            case kConfigurationDescriptorType:
                // wTotalLength is bytes 2 and 3, little-endian. A 9-byte header read announcing 32
                // bytes is refused, and a reply shorter than the one stored never replaces it.
                if (d.size() >= 9 && d[1] == kConfigurationDescriptorType &&
                    d.size() >= static_cast<std::size_t>(d[2] | (d[3] << 8)) &&
                    d.size() >= m_script.configuration.size()) {
                    m_script.configuration.assign(d.begin(), d.begin() + (d[2] | (d[3] << 8)));
                }
                break;
            case kStringDescriptorType: {
                // Index 0 holds the language list, not text.
                if (s[2] == 0 || d.size() < 2 || m_script.strings.size() >= kMaxStrings) break;
                std::u16string text;
                // bLength bounds the text, read as UTF-16LE pairs from offset 2: bLength 10 with
                // 12 bytes received gives 4 characters. An odd last byte is dropped.
                const std::size_t end = std::min<std::size_t>(d.size(), d[0]);
                for (std::size_t i = 2; i + 1 < end; i += 2)
                    text.push_back(static_cast<char16_t>(d[i] | (d[i + 1] << 8)));
                m_script.strings[s[2]] = text;
                break;
            }
            default:
                break;
        }
    }

    ReplayScript& m_script;
    ReplayScriptBuilder m_builder;
};

// Descriptors the capture does not hold, made up from what its traffic shows.
void FillMissingDescriptors(ReplayScript& script, const pcap_import::DeviceSummary& summary,
                            const std::set<std::uint8_t>& commandEndpoints) {
    const std::string where = std::to_string(script.device.bus) + "." + std::to_string(script.device.device);
    // With no configuration learned, one vendor-specific interface gets every recorded endpoint.
    // Packet size is 1024 for type 1, 64 for type 3 and 512 otherwise; the fourth field is 0 for
    // type 2 and 1 otherwise.
    if (script.configuration.empty()) {
        InterfaceSpec interface;
        interface.interfaceClass = 0xFF;
        for (const auto& [address, type] : script.endpoints) {
            const std::uint16_t packet = type == 1 ? 1024 : type == 3 ? 64 : 512;
            interface.endpoints.push_back(
                {address, type, packet, static_cast<std::uint8_t>(type == 2 ? 0 : 1)});
            // A bulk OUT endpoint that carried command wrappers makes the interface mass storage,
            // SCSI transparent, Bulk-Only (08/06/50), whatever the endpoint order.
            if (type == 2 && (address & kDirectionIn) == 0 && commandEndpoints.count(address) != 0) {
                interface.interfaceClass = 0x08;
                interface.subClass = 0x06;
                interface.protocol = 0x50;
            }
        }
        script.configuration = BuildConfiguration(std::span<const InterfaceSpec>(&interface, 1));
        script.notes.push_back("the capture holds no configuration descriptor of device " + where +
                               ": one interface with the endpoints its traffic uses is made up");
    }
    // Vendor and product fall back to 0xFFFF when the survey names none, and serial index 0 means
    // no serial string.
    if (script.deviceDescriptor.size() < 18) {
        DeviceSpec spec;
        spec.vendorId = summary.vendorId.value_or(0xFFFF);
        spec.productId = summary.productId.value_or(0xFFFF);
        spec.serialIndex = 0;
        script.deviceDescriptor = BuildDeviceDescriptor(spec);
        script.notes.push_back(
            "the capture holds no device descriptor of device " + where +
            ": a plausible one is made up (vendor and product from the capture where it names them)");
    }
}

}  // namespace

std::uint32_t ReplayTransfer::BufferLength() const noexcept {
    // The largest of the four: request 64, actual 13, no OUT data and 13 IN bytes give 64.
    return std::max({requestLength, actualLength, static_cast<std::uint32_t>(outData.size()),
                     static_cast<std::uint32_t>(inData.size())});
}

// Each part goes through ParseNumber, so "1.0x10" gives bus 1, device 16. "1.2.3" is refused,
// since "2.3" is not a number. Each part must fit 16 bits.
std::optional<DeviceAddress> ParseDeviceAddress(std::string_view text) {
    const std::size_t dot = text.find('.');
    if (dot == std::string_view::npos) return std::nullopt;
    const auto bus = ParseNumber(text.substr(0, dot));
    const auto device = ParseNumber(text.substr(dot + 1));
    if (!bus || !device || *bus > 0xFFFF || *device > 0xFFFF) return std::nullopt;
    return DeviceAddress{static_cast<std::uint16_t>(*bus), static_cast<std::uint16_t>(*device)};
}

// Bytes 14, 15 and 16 are the manufacturer, product and serial string indices, so the descriptor
// must hold at least 17 bytes. LoadReplayScript replaces any shorter one first. Index 0 or an
// unknown index gives empty text.
void FillIdentityTexts(ReplayScript& script) {
    const auto& d = script.deviceDescriptor;
    const auto text = [&](std::uint8_t index) {
        const auto found = script.strings.find(index);
        return index == 0 || found == script.strings.end() ? std::u16string{} : found->second;
    };
    script.manufacturer = text(d[14]);
    script.product = text(d[15]);
    script.serial = text(d[16]);
    std::vector<pcap_import::InterfaceInfo> interfaces;
    std::vector<pcap_import::EndpointInfo> endpoints;
    pcap_import::ParseConfigurationDescriptor(script.configuration, interfaces, endpoints);
    pcap_import::DeviceSummary parsed;
    parsed.interfaces = interfaces;
    // A default InterfaceInfo when the configuration yields no main interface.
    script.mainInterface = parsed.MainInterface().value_or(pcap_import::InterfaceInfo{});
}

std::optional<ReplayScript> LoadReplayScript(const std::filesystem::path& path,
                                             std::optional<DeviceAddress> device, std::string& error) {
    CaptureFileEvents source(path);
    if (!source.IsOpen()) {
        error = source.ErrorText();
        return std::nullopt;
    }
    // One pass: which devices there are, and what each one's transfers show of it (the
    // busiest is known only at the end).
    pcap_import::DeviceSurvey survey;
    std::map<DeviceAddress, std::unique_ptr<ReplayScript>> scripts;
    std::map<DeviceAddress, std::unique_ptr<DeviceLearner>> learners;
    UsbEvent event;
    for (bool reading = true; reading;) {
        switch (source.Next(event)) {
            case EventRead::Event: {
                survey.Add(event);
                const DeviceAddress address{event.bus, event.device};
                // A named device's neighbours still reach the survey, so its summary is complete,
                // but they get no learner.
                if (device && address != *device) break;
                auto& learner = learners[address];
                // Script and learner are made together; the learner keeps a reference to the
                // script, which the unique_ptr keeps at one address.
                if (learner == nullptr) {
                    auto& script = scripts[address];
                    script = std::make_unique<ReplayScript>();
                    learner = std::make_unique<DeviceLearner>(*script);
                }
                learner->Add(event);
                break;
            }
            case EventRead::Skipped:
            case EventRead::Idle:
                break;
            case EventRead::End:
            // Whatever was read before an error is kept.
            case EventRead::Error:  // replayed up to its first unreadable packet
                reading = false;
                break;
        }
    }
    // With no device named, every device got a learner, so the busiest one has a script.
    if (!device) device = survey.Busiest();
    if (!device) {
        error = "no USB packet in " + path.string();
        return std::nullopt;
    }
    const auto summary = survey.Devices().find(*device);
    // A named device absent from the capture ends here.
    if (summary == survey.Devices().end() || scripts.count(*device) == 0) {
        error = "no device " + std::to_string(device->bus) + "." + std::to_string(device->device) + " in " +
                path.string();
        return std::nullopt;
    }
    // The learner still references the moved-from script, but only its commandEndpoints is read
    // after this.
    ReplayScript script = std::move(*scripts[*device]);
    script.file = path;
    script.device = *device;
    FillMissingDescriptors(script, summary->second, learners[*device]->commandEndpoints);
    FillIdentityTexts(script);
    return script;
}

}  // namespace tenrec::usbsim
