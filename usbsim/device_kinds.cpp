/*
 * Maps a plug kind name to its device model, class driver, default workload rate and port timing.
 * Most kinds are built inline. Replay and usbmon are delegated to their own builders. An unknown
 * kind sets `error` and leaves the model empty, which is how Host::Plug detects failure.
 */
#include "usbsim/device_kinds.h"

#include "usbsim/class_drivers/hid_class.h"
#include "usbsim/class_drivers/iso_class.h"
#include "usbsim/class_drivers/load_class.h"
#include "usbsim/class_drivers/msc_class.h"
#include "usbsim/class_drivers/vendor_class.h"
#include "usbsim/models/audio_stream_device.h"
#include "usbsim/models/hid_mouse.h"
#include "usbsim/models/loopback_device.h"
#include "usbsim/models/msc_device.h"
#include "usbsim/models/vendor_device.h"
#include "usbsim/replay_kind.h"
#include "usbsim/usbmon_kind.h"

namespace tenrec::usbsim {

// The kinds accepted by MakeDeviceKit.
std::vector<std::string> DeviceKinds() { return {"msc", "hid", "iso", "vendor", "load", "replay", "usbmon"}; }

DeviceKit MakeDeviceKit(const PlugOptions& options, std::string& error) {
    DeviceKit kit;
    if (options.kind == "vendor") {
        kit.model = std::make_shared<VendorDevice>(options);
        kit.driver = std::make_unique<VendorClass>();
        kit.defaultRate = 2;
        return kit;
    }
    if (options.kind == "msc") {
        kit.model = std::make_shared<MscDevice>(options);
        kit.driver = std::make_unique<MscClass>();
        kit.defaultRate = 50;
        return kit;
    }
    if (options.kind == "hid") {
        auto mouse = std::make_shared<HidMouse>(options);
        // The HID driver shares the mouse model; it is created before `mouse` is moved into the
        // kit.
        kit.driver = std::make_unique<HidClass>(mouse);
        kit.model = std::move(mouse);
        kit.defaultRate = 100;
        return kit;
    }
    if (options.kind == "iso") {
        kit.model = std::make_shared<AudioStreamDevice>(options);
        kit.driver = std::make_unique<IsoClass>();
        kit.defaultRate = 1;
        // The iso kind uses 1000 µs transfer latency.
        kit.timing.transferLatency = std::chrono::microseconds(1000);  // one packet per 1 ms frame
        return kit;
    }
    if (options.kind == "load") {
        kit.model = std::make_shared<LoopbackDevice>(options);
        kit.driver = std::make_unique<LoadClass>(options);
        kit.defaultRate = 0;
        // The load kind uses zero latencies and zero bytes per microsecond.
        kit.timing = {std::chrono::microseconds(0), std::chrono::microseconds(0), 0};
        return kit;
    }
    if (options.kind == "replay") return MakeReplayKit(options, error);
    if (options.kind == "usbmon") return MakeUsbmonKit(options, error);
    error =
        "unknown device kind \"" + options.kind + "\" (kinds: msc, hid, iso, vendor, load, replay, usbmon)";
    return kit;
}

}  // namespace tenrec::usbsim
