/*
 * Implements the devices command, which lists every control device found by the scan. For each
 * device number it reads the device's identity and texts through ReadDeviceInformation, using a
 * sink that collects message boxes. While the handle is still open, it asks the driver for buffer
 * information and stored length, and then closes the handle. The collected DeviceReport list is
 * printed as indented text or as one JSON document. Devices whose read returns no handle are
 * reported on the error stream and left out of the list. After printing, the exit status is
 * kExitOk, even when no device is found.
 */
#include "app/cli/devices_command.h"

#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <vector>

#include "app/cli/capture_analysis.h"
#include "app/cli/command.h"
#include "app/cli/command_line.h"
#include "app/document/utf16_text.h"
#include "app/engine/device_info.h"
#include "platform/win32/control_device.h"
#include "protocol/control_codes.h"
#include "protocol/little_endian.h"

namespace tenrec::cli {
namespace {

using document::Utf16ToUtf8;

/// Message boxes of the device-information read, kept as texts for the error output.
class CollectingSink : public document::DocumentSink {
public:
    // These two accept and discard everything, so reading device information never fails on a
    // post. Only the message boxes from ShowMessage are kept.
    bool Post(document::AppMessage, std::uintptr_t, std::intptr_t) override { return true; }
    bool PostStatusText(std::string_view, std::uint32_t) override { return true; }
    // Keeps just the text of each message, in arrival order, so RunDevices can prefix it with the
    // device path on the error stream.
    void ShowMessage(const document::UserMessage& message) override { messages.push_back(message.text); }

    std::vector<std::string> messages;
};

/// The state the driver reports for a device. Read with requests that leave the one-shot stop
/// states alone: the status request clears them, and another process's run may be waiting to
/// see them.
struct MonitorState {
    // Taken from wMonitorFlag in the buffer-information header. FlagNames turns it into names.
    std::uint16_t flags = 0;
    std::uint32_t bufferSize = 0;
    std::uint32_t maxTransferData = 0;  // LogMaxXferSize
    // Stays 0 when the monitor-length request fails or returns fewer than four bytes, so 0 here
    // means either empty or not read.
    std::uint32_t storedBytes = 0;
};

// Sends the buffer-information block with only header.size filled in, using one byte buffer for
// both input and reply. A failed request or a reply shorter than the whole block gives nullopt.
// The stored length is a separate request whose failure only leaves storedBytes at 0.
std::optional<MonitorState> ReadMonitorState(const win32::FileHandle& device) {
    protocol::BufferInfoBlock info{};
    info.header.size = sizeof info;
    // The struct goes into and comes back out of a byte array by memcpy, so the request sees plain
    // bytes and the reply is copied back field for field.
    std::uint8_t block[sizeof info];
    std::memcpy(block, &info, sizeof info);
    std::uint32_t returned = 0;
    // A short reply counts as failure, so fields the driver did not fill are never shown as real
    // values.
    if (!win32::DeviceIoControl(device, protocol::IOCTL_ZEB_GET_BUFFER_INFO, block, block, returned) ||
        returned < sizeof block) {
        return std::nullopt;
    }
    std::memcpy(&info, block, sizeof info);
    MonitorState state{info.header.wMonitorFlag, info.capacity, info.maxXferSize, 0};
    std::uint8_t length[4] = {};
    // This request sends no input and expects a four-byte little-endian count. LoadLe reads it the
    // same way on any host byte order.
    if (win32::DeviceIoControl(device, protocol::IOCTL_ZEB_GET_MONITOR_LENGTH, {}, length, returned) &&
        returned >= sizeof length) {
        state.storedBytes = protocol::LoadLe<std::uint32_t>(length);
    }
    return state;
}

struct FlagName {
    std::uint16_t bit;
    const char* name;
};

// The order of this table sets the order of the names in both the text and the JSON output.
constexpr FlagName kFlagNames[] = {
    {protocol::MONITOR_FLAG_BIT_RUNNING, "RUNNING"},
    {protocol::MONITOR_FLAG_BIT_BOOT_LOG, "BOOT_LOG"},
    {protocol::MONITOR_FLAG_BIT_RING_MODE, "RING_MODE"},
    {protocol::MONITOR_FLAG_BIT_TRIGGERED, "TRIGGERED"},
    {protocol::MONITOR_FLAG_BIT_MEMORY_ERROR, "MEMORY_ERROR"},
    {protocol::MONITOR_FLAG_BIT_REMOVE_DEVICE, "REMOVE_DEVICE"},
    {protocol::MONITOR_FLAG_BIT_OVERRUN_STOP, "OVERRUN_STOP"},
    {protocol::MONITOR_FLAG_BIT_MONITOR_STOP, "MONITOR_STOP"},
};

// Returns the names of the set bits in table order, then any set bits no entry covers, as one
// four-digit hex text. For flags of 0 it returns an empty list, which Joined prints as "none".
std::vector<std::string> FlagNames(std::uint16_t flags) {
    std::vector<std::string> names;
    std::uint16_t known = 0;
    for (const FlagName& f : kFlagNames) {
        // known collects the bits of every entry, set or not, so that only bits outside the table
        // end up in `rest`.
        known = static_cast<std::uint16_t>(known | f.bit);
        if ((flags & f.bit) != 0) names.emplace_back(f.name);
    }
    char other[16];
    // flags is promoted to unsigned with zero upper bits, so `rest` keeps only the low 16 bits
    // that no entry covers. These fit in "0x%04X" and the 16-byte buffer.
    if (const unsigned rest = flags & ~unsigned{known}; rest != 0) {
        std::snprintf(other, sizeof other, "0x%04X", rest);
        names.emplace_back(other);
    }
    return names;
}

// Zero-pads upper-case hex to at least `digits` digits without cutting longer values. Hex(0x1A, 4)
// gives "0x001A" and Hex(0x12345, 4) gives "0x12345". A 32-bit value needs at most 11 bytes with
// the NUL.
std::string Hex(unsigned value, int digits) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%0*X", digits, value);
    return buffer;
}

// One listed device. `state` is empty when the buffer-information request failed, and both
// printers then mark the monitor fields as unknown.
struct DeviceReport {
    int number = 0;
    std::string path;
    engine::TargetDeviceInfo info;
    std::optional<MonitorState> state;
};

// Joins with ", " and gives "none" for an empty list. For example, {"RUNNING", "RING_MODE"}
// becomes "RUNNING, RING_MODE".
std::string Joined(const std::vector<std::string>& names) {
    if (names.empty()) return "none";
    std::string text;
    for (const std::string& n : names) text += (text.empty() ? "" : ", ") + n;
    return text;
}

void PrintText(const std::vector<DeviceReport>& reports, std::ostream& out) {
    out << reports.size() << (reports.size() == 1 ? " device\n" : " devices\n");
    for (const DeviceReport& r : reports) {
        const document::DeviceIdentity& id = r.info.identity;
        const document::DeviceTexts& t = r.info.texts;
        auto line = [&out](const char* name, const std::string& value) {
            out << "  " << name << ": " << value << '\n';
        };
        out << "\ndevice " << r.number << "  " << r.path << '\n';
        // The note that the identity was not reported by the driver sits on the vendor line alone,
        // although it applies to the whole identity.
        line("vendor id", Hex(id.vendorId, 4) + (r.info.identityFromDriver ? "" : " (from the identifiers)"));
        line("product id", Hex(id.productId, 4));
        line("interface class", Hex(id.interfaceClass, 2));
        line("interface subclass", Hex(id.interfaceSubClass, 2));
        line("interface protocol", Hex(id.interfaceProtocol, 2));
        line("device id", Utf16ToUtf8(t.deviceId));
        line("instance id", Utf16ToUtf8(t.instanceId));
        line("compatible id", Utf16ToUtf8(t.compatibleId));
        line("hardware id", Utf16ToUtf8(r.info.hardwareId));
        line("device text", Utf16ToUtf8(t.deviceText));
        line("location info", Utf16ToUtf8(t.locationInfo));
        line("description", Utf16ToUtf8(t.deviceDesc));
        line("manufacturer", Utf16ToUtf8(t.mfg));
        // Without a state, the four monitor lines shrink to one, and `continue` skips the rest for
        // this device.
        if (!r.state) {
            line("monitor flags", "unknown (the buffer information request failed)");
            continue;
        }
        line("monitor flags", Hex(r.state->flags, 4) + " (" + Joined(FlagNames(r.state->flags)) + ")");
        line("buffer size", std::to_string(r.state->bufferSize) + " bytes");
        line("stored bytes", std::to_string(r.state->storedBytes));
        line("transfer data limit", std::to_string(r.state->maxTransferData) + " bytes");
    }
}

// Every device object carries the same keys. The monitor fields are null rather than absent when
// unread, and numbers are plain JSON integers rather than the hex texts of PrintText.
void PrintJson(const std::vector<DeviceReport>& reports, std::ostream& out) {
    nlohmann::json list = nlohmann::json::array();
    for (const DeviceReport& r : reports) {
        const document::DeviceIdentity& id = r.info.identity;
        const document::DeviceTexts& t = r.info.texts;
        nlohmann::json device = {
            {"number", r.number},
            {"path", r.path},
            {"vendor_id", id.vendorId},
            {"product_id", id.productId},
            {"ids_from_driver", r.info.identityFromDriver},
            {"interface_class", id.interfaceClass},
            {"interface_subclass", id.interfaceSubClass},
            {"interface_protocol", id.interfaceProtocol},
            {"device_id", Utf16ToUtf8(t.deviceId)},
            {"instance_id", Utf16ToUtf8(t.instanceId)},
            {"compatible_id", Utf16ToUtf8(t.compatibleId)},
            {"hardware_id", Utf16ToUtf8(r.info.hardwareId)},
            {"device_text", Utf16ToUtf8(t.deviceText)},
            {"location_info", Utf16ToUtf8(t.locationInfo)},
            {"description", Utf16ToUtf8(t.deviceDesc)},
            {"manufacturer", Utf16ToUtf8(t.mfg)},
        };
        if (r.state) {
            device["monitor_flags"] = r.state->flags;
            device["monitor_flag_names"] = FlagNames(r.state->flags);
            device["buffer_size"] = r.state->bufferSize;
            device["stored_bytes"] = r.state->storedBytes;
            device["transfer_data_limit"] = r.state->maxTransferData;
        } else {
            device["monitor_flags"] = nullptr;
            device["monitor_flag_names"] = nullptr;
            device["buffer_size"] = nullptr;
            device["stored_bytes"] = nullptr;
            device["transfer_data_limit"] = nullptr;
        }
        list.push_back(std::move(device));
    }
    // With no device, this still prints an object with an empty "devices" array, unlike the text
    // output, which prints a note instead.
    nlohmann::json doc = {{"device_directory", win32::DeviceDirectory().string()},
                          {"devices", std::move(list)}};
    out << doc.dump(2) << '\n';
}

}  // namespace

const Command kDevicesCommand{
    "devices", "[--json]",
    "list the control devices with their identity, identifiers, texts and monitor state", &RunDevices};

int RunDevices(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    bool json = false;
    CommandLine cli(kDevicesCommand);
    cli.Parser().add_flag("--json", json, "print the devices as one JSON object");
    // Parse returns an exit status when it has already handled the command line, such as help or a
    // usage error, and that status is returned unchanged.
    if (const auto exit = cli.Parse(args, out, err)) return *exit;

    std::vector<DeviceReport> reports;
    for (const int number : engine::ScanControlDevices()) {
        DeviceReport report{number, engine::ControlDevicePath(number), {}, std::nullopt};
        // A fresh sink per device makes sure each collected message is printed with the path of
        // the device that produced it.
        CollectingSink sink;
        win32::FileHandle device = engine::ReadDeviceInformation(report.path, nullptr, report.info, sink);
        // Messages are printed before the handle is checked, so the reasons for a failed read
        // still appear.
        for (const std::string& m : sink.messages) err << report.path << ": " << MessageLines({m});
        if (!device) {
            // Removed between the scan and the read: it is no longer there to list.
            err << report.path << ": gone before its information could be read\n";
            continue;
        }
        // A failed state read does not drop the device. It is still listed, with its monitor state
        // unknown.
        report.state = ReadMonitorState(device);
        win32::CloseHandle(device);
        reports.push_back(std::move(report));
    }

    if (json) {
        PrintJson(reports, out);
    } else if (reports.empty()) {
        // The highest number in the range is kMaxControlDevices - 1, matching the numbers
        // ScanControlDevices can report.
        out << "no control devices (VAVARUZOD0 to VAVARUZOD" << engine::kMaxControlDevices - 1 << ") in "
            << win32::DeviceDirectory().string() << '\n';
    } else {
        PrintText(reports, out);
    }
    return kExitOk;
}

}  // namespace tenrec::cli
