/*
 * Parses the replay options and builds a DeviceKit from them. The capture is loaded once into a
 * ReplayScript and opened a second time as a CaptureFileEvents stream that feeds a ReplayFeed. The
 * script is shared by the ReplayDevice model and the ReplayClass driver. Any failure returns the
 * kit still empty, with error set.
 */
#include "usbsim/replay_kind.h"

#include <cstdio>
#include <cstdlib>

#include "usbsim/class_drivers/replay_class.h"
#include "usbsim/models/replay_device.h"
#include "usbsim/replay_feed.h"
#include "usbsim/usb_event_source.h"

namespace tenrec::usbsim {

std::optional<double> ParseReplaySpeed(std::string_view text) {
    if (text == "realtime") return 1.0;
    if (text == "max") return 0.0;
    if (text.empty()) return std::nullopt;
    // strtod needs a null-terminated string, and a string_view does not promise one.
    const std::string copy(text);
    char* end = nullptr;
    const double value = std::strtod(copy.c_str(), &end);
    // Rejects trailing text ("2x" stops at 'x'), zero, negatives, NaN (which fails value > 0) and
    // factors above 1e9, so "2.5" gives 2.5. Leading whitespace is skipped by strtod.
    if (end == nullptr || *end != '\0' || !(value > 0) || value > 1e9) return std::nullopt;
    return value;
}

DeviceKit MakeReplayKit(const PlugOptions& options, std::string& error) {
    DeviceKit kit;
    const std::string file = options.Text("file", "");
    if (file.empty()) {
        error = "replay needs file=CAPTURE (a pcap or pcapng file of usbmon or USBPcap packets)";
        return kit;
    }
    const std::optional<double> speed = ParseReplaySpeed(options.Text("speed", "realtime"));
    if (!speed) {
        error = "speed must be realtime, max or a positive factor, not \"" + options.Text("speed", "") + "\"";
        return kit;
    }
    std::optional<pcap_import::DeviceAddress> device;
    if (options.Has("device")) {
        device = ParseDeviceAddress(options.Text("device", ""));
        if (!device) {
            error = "device must be BUS.ADDR, not \"" + options.Text("device", "") + "\"";
            return kit;
        }
    }
    // On failure, error is handed to LoadReplayScript and the kit stays empty.
    auto loaded = LoadReplayScript(file, device, error);
    if (!loaded) return kit;
    for (const std::string& note : loaded->notes)
        std::fprintf(stderr, "usbsim: replay of %s: %s\n", file.c_str(), note.c_str());
    // The same file is opened again here so that the feed reads its events as a stream, apart from
    // the loaded script.
    auto source = std::make_unique<CaptureFileEvents>(file);
    if (!source->IsOpen()) {
        error = source->ErrorText();
        return kit;
    }
    auto feed = std::make_unique<ReplayFeed>(std::move(source), loaded->device);
    auto script = std::make_shared<const ReplayScript>(std::move(*loaded));
    auto model = std::make_shared<ReplayDevice>(script);
    kit.driver = std::make_unique<ReplayClass>(script, std::move(feed), model, *speed);
    kit.model = std::move(model);
    kit.defaultRate = 0;  // the replay keeps its own pace
    kit.timing = {std::chrono::microseconds(0), std::chrono::microseconds(0), 0};
    return kit;
}

}  // namespace tenrec::usbsim
