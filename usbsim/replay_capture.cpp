#include "usbsim/replay_capture.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <tuple>

#include "app/pcap_import/usb_capture_source.h"
#include "platform/kernel/usbd.h"
#include "protocol/little_endian.h"
#include "usbsim/descriptor_builder.h"
#include "usbsim/plug_options.h"

namespace tenrec::usbsim {

using pcap_import::ControlStage;
using pcap_import::DeviceAddress;
using pcap_import::EventKind;
using pcap_import::SourceStatus;
using pcap_import::TransferType;
using pcap_import::UsbEvent;

namespace {

constexpr std::uint8_t kDirectionIn = 0x80;
constexpr std::uint8_t kGetDescriptor = 6;
constexpr std::uint8_t kDeviceDescriptorType = 1;
constexpr std::uint8_t kConfigurationDescriptorType = 2;
constexpr std::uint8_t kStringDescriptorType = 3;
constexpr std::size_t kMaxStrings = 64;

// Ties a completion to its submission: URB id and endpoint (the number alone for control
// transfers, whose completion may show the data stage's direction).
using Key = std::tuple<std::uint64_t, std::uint8_t>;

Key KeyOf(const UsbEvent& event) {
    const auto endpoint = event.transfer == TransferType::Control
                              ? static_cast<std::uint8_t>(event.endpoint & 0x7F)
                              : event.endpoint;
    return {event.id, endpoint};
}

std::uint16_t DefaultFunction(TransferType transfer) {
    switch (transfer) {
        case TransferType::Control:
            return kernel::URB_FUNCTION_CONTROL_TRANSFER;
        case TransferType::Isochronous:
            return kernel::URB_FUNCTION_ISOCH_TRANSFER;
        case TransferType::Bulk:
        case TransferType::Interrupt:
        case TransferType::Unknown:
            return kernel::URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
    }
    return kernel::URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
}

std::uint16_t WLength(const std::array<std::uint8_t, 8>& setup) {
    return static_cast<std::uint16_t>(setup[6] | (setup[7] << 8));
}

bool DirectionIn(const ReplayTransfer& t) {
    if (t.setup && t.transfer == TransferType::Control) return ((*t.setup)[0] & kDirectionIn) != 0;
    if (t.function == kernel::URB_FUNCTION_SELECT_CONFIGURATION ||
        t.function == kernel::URB_FUNCTION_SELECT_INTERFACE)
        return false;
    return (t.endpoint & kDirectionIn) != 0;
}

void Append(std::vector<std::uint8_t>& to, protocol::ByteSpan data) {
    to.insert(to.end(), data.begin(), data.end());
}

class ScriptBuilder {
public:
    explicit ScriptBuilder(ReplayScript& script) : m_script(script) {}

    void Add(const UsbEvent& event) {
        if (event.kind == EventKind::Submission) {
            AddSubmission(event);
        } else {
            AddCompletion(event);
        }
    }

private:
    void AddSubmission(const UsbEvent& event) {
        const Key key = KeyOf(event);
        if (event.stage == ControlStage::Data || event.stage == ControlStage::Status ||
            event.stage == ControlStage::Complete) {
            // USBPcap shows an OUT data stage as a packet of its own after the setup stage.
            const auto found = m_pending.find(key);
            if (event.stage == ControlStage::Data && found != m_pending.end()) {
                ReplayTransfer& t = m_script.transfers[found->second];
                Append(t.outData, event.data);
            }
            return;
        }
        ReplayTransfer t;
        t.function = event.function.value_or(DefaultFunction(event.transfer));
        t.endpoint = event.endpoint;
        t.transfer = event.transfer;
        t.setup = event.setup;
        t.in = DirectionIn(t);
        if (event.urbLength) {
            t.requestLength = *event.urbLength;
        } else if (t.setup && t.transfer == TransferType::Control) {
            t.requestLength = WLength(*t.setup);
        } else if (!t.in) {
            t.requestLength = event.dataClaimed;
        }
        if (!t.in) Append(t.outData, event.data);
        t.submitted = true;
        t.isoStartFrame = event.isoStartFrame;
        t.isoPackets = event.isoPackets;
        const auto index = static_cast<std::uint32_t>(m_script.transfers.size());
        m_script.transfers.push_back(std::move(t));
        m_script.steps.push_back({false, index, event.timeMicroseconds});
        m_pending[key] = index;
    }

    void AddCompletion(const UsbEvent& event) {
        const Key key = KeyOf(event);
        if (event.stage == ControlStage::Status && m_awaitingStatus.erase(key) != 0) return;
        std::uint32_t index = 0;
        if (const auto found = m_pending.find(key); found != m_pending.end()) {
            index = found->second;
            m_pending.erase(found);
        } else {
            // The capture lacks the submission: the completion is replayed with a request that
            // asks for what it got.
            ReplayTransfer t;
            t.function = event.function.value_or(DefaultFunction(event.transfer));
            t.endpoint = event.endpoint;
            t.transfer = event.transfer;
            t.setup = event.setup;
            t.in = DirectionIn(t);
            index = static_cast<std::uint32_t>(m_script.transfers.size());
            m_script.transfers.push_back(std::move(t));
        }
        ReplayTransfer& t = m_script.transfers[index];
        t.completed = true;
        if (event.function && *event.function != t.function) t.completionFunction = event.function;
        t.status = event.usbdStatus;
        if (event.urbLength) {
            t.actualLength = *event.urbLength;
        } else if (t.in) {
            t.actualLength = event.dataClaimed;
        } else if ((event.usbdStatus & 0x80000000u) == 0) {
            t.actualLength = t.requestLength;  // USBPcap does not repeat OUT data: all of it went
        }
        if (t.in) {
            t.inData.assign(event.data.begin(), event.data.end());
        } else if (t.outData.empty() && !event.data.empty()) {
            Append(t.outData, event.data);  // older USBPcap shows the OUT data stage on the way back
            t.requestLength =
                std::max<std::uint32_t>(t.requestLength, static_cast<std::uint32_t>(event.data.size()));
        }
        if (t.transfer == TransferType::Isochronous) {
            t.isoStartFrame = event.isoStartFrame;
            t.isoErrorCount = event.isoErrorCount;
            if (!event.isoPackets.empty()) t.isoPackets = event.isoPackets;
        }
        if (!t.submitted) t.requestLength = std::max(t.requestLength, t.actualLength);
        m_script.steps.push_back({true, index, event.timeMicroseconds});
        if (event.stage == ControlStage::Data) m_awaitingStatus.insert(key);
        Learn(t);
    }

    // The descriptors the device sent while the capture ran.
    void Learn(const ReplayTransfer& t) {
        if (!t.setup || (t.status & 0x80000000u) != 0) return;
        const auto& s = *t.setup;
        if (s[0] != kDirectionIn || s[1] != kGetDescriptor) return;
        const std::vector<std::uint8_t>& d = t.inData;
        switch (s[3]) {
            case kDeviceDescriptorType:
                if (d.size() >= 18 && d[1] == kDeviceDescriptorType)
                    m_script.deviceDescriptor.assign(d.begin(), d.begin() + 18);
                break;
            case kConfigurationDescriptorType:
                if (d.size() >= 9 && d[1] == kConfigurationDescriptorType &&
                    d.size() >= static_cast<std::size_t>(d[2] | (d[3] << 8)) &&
                    d.size() >= m_script.configuration.size()) {
                    m_script.configuration.assign(d.begin(), d.begin() + (d[2] | (d[3] << 8)));
                }
                break;
            case kStringDescriptorType: {
                if (s[2] == 0 || d.size() < 2 || m_script.strings.size() >= kMaxStrings) break;
                std::u16string text;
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
    std::map<Key, std::uint32_t> m_pending;
    std::set<Key> m_awaitingStatus;
};

// A Bulk-Only command block wrapper's signature ("USBC").
bool CarriesCommandBlocks(const ReplayScript& script, std::uint8_t endpoint) {
    return std::any_of(script.transfers.begin(), script.transfers.end(), [endpoint](const ReplayTransfer& t) {
        return t.endpoint == endpoint && t.outData.size() == 31 &&
               std::memcmp(t.outData.data(), "USBC", 4) == 0;
    });
}

// Descriptors the capture does not hold, made up from what its traffic shows.
void FillMissingDescriptors(ReplayScript& script, const pcap_import::DeviceSummary& summary) {
    const std::string where = std::to_string(script.device.bus) + "." + std::to_string(script.device.device);
    if (script.configuration.empty()) {
        InterfaceSpec interface;
        interface.interfaceClass = 0xFF;
        std::map<std::uint8_t, std::uint8_t> types;
        for (const ReplayTransfer& t : script.transfers) {
            if ((t.endpoint & 0x0F) == 0 || t.transfer == TransferType::Control ||
                t.transfer == TransferType::Unknown)
                continue;
            types[t.endpoint] = static_cast<std::uint8_t>(t.transfer);
        }
        for (const auto& [address, type] : types) {
            const std::uint16_t packet = type == 1 ? 1024 : type == 3 ? 64 : 512;
            interface.endpoints.push_back(
                {address, type, packet, static_cast<std::uint8_t>(type == 2 ? 0 : 1)});
            if (type == 2 && (address & kDirectionIn) == 0 && CarriesCommandBlocks(script, address)) {
                interface.interfaceClass = 0x08;
                interface.subClass = 0x06;
                interface.protocol = 0x50;
            }
        }
        script.configuration = BuildConfiguration(std::span<const InterfaceSpec>(&interface, 1));
        script.notes.push_back("the capture holds no configuration descriptor of device " + where +
                               ": one interface with the endpoints its traffic uses is made up");
    }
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

// Every event of the capture in order, up to its end or its first unreadable packet; false, with
// the source's text, when the file cannot be opened.
template <typename OnEvent>
bool ForEachEvent(const std::filesystem::path& path, std::string& error, OnEvent&& onEvent) {
    pcap_import::UsbCaptureSource source(path);
    if (!source.IsOpen()) {
        error = source.ErrorText();
        return false;
    }
    UsbEvent event;
    for (;;) {
        const SourceStatus status = source.Next(event);
        if (status == SourceStatus::End || status == SourceStatus::Error) return true;
        if (status == SourceStatus::Event) onEvent(event);
    }
}

}  // namespace

std::uint32_t ReplayTransfer::BufferLength() const noexcept {
    return std::max({requestLength, actualLength, static_cast<std::uint32_t>(outData.size()),
                     static_cast<std::uint32_t>(inData.size())});
}

std::optional<DeviceAddress> ParseDeviceAddress(std::string_view text) {
    const std::size_t dot = text.find('.');
    if (dot == std::string_view::npos) return std::nullopt;
    const auto bus = ParseNumber(text.substr(0, dot));
    const auto device = ParseNumber(text.substr(dot + 1));
    if (!bus || !device || *bus > 0xFFFF || *device > 0xFFFF) return std::nullopt;
    return DeviceAddress{static_cast<std::uint16_t>(*bus), static_cast<std::uint16_t>(*device)};
}

std::optional<ReplayScript> LoadReplayScript(const std::filesystem::path& path,
                                             std::optional<DeviceAddress> device, std::string& error) {
    pcap_import::DeviceSurvey survey;
    if (!ForEachEvent(path, error, [&](const UsbEvent& event) { survey.Add(event); })) return std::nullopt;
    if (!device) device = survey.Busiest();
    if (!device) {
        error = "no USB packet in " + path.string();
        return std::nullopt;
    }
    const auto summary = survey.Devices().find(*device);
    if (summary == survey.Devices().end()) {
        error = "no device " + std::to_string(device->bus) + "." + std::to_string(device->device) + " in " +
                path.string();
        return std::nullopt;
    }

    ReplayScript script;
    script.device = *device;
    ScriptBuilder builder(script);
    const bool read = ForEachEvent(path, error, [&](const UsbEvent& event) {
        if (event.bus == device->bus && event.device == device->device) builder.Add(event);
    });
    if (!read) return std::nullopt;
    FillMissingDescriptors(script, summary->second);
    const pcap_import::DeviceSummary& s = summary->second;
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
    pcap_import::DeviceSummary parsed = s;
    parsed.interfaces = interfaces;
    script.mainInterface = parsed.MainInterface().value_or(pcap_import::InterfaceInfo{});
    return script;
}

}  // namespace tenrec::usbsim
