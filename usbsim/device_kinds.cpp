#include "usbsim/device_kinds.h"

#include "usbsim/class_drivers/msc_class.h"
#include "usbsim/class_drivers/vendor_class.h"
#include "usbsim/models/msc_device.h"
#include "usbsim/models/vendor_device.h"

namespace tenrec::usbsim {

std::vector<std::string> DeviceKinds() { return {"msc", "hid", "iso", "vendor", "load"}; }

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
    error = "unknown device kind \"" + options.kind + "\" (kinds: msc, hid, iso, vendor, load)";
    return kit;
}

}  // namespace tenrec::usbsim
