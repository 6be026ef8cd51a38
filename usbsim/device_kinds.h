#pragma once
// The device kinds usbsim can plug: the model, its class driver and its defaults.

#include <memory>
#include <string>
#include <vector>

#include "usbsim/class_drivers/class_driver.h"
#include "usbsim/plug_options.h"
#include "usbsim/plugged_device.h"
#include "usbsim/usb_device.h"

namespace tenrec::usbsim {

struct DeviceKit {
    std::shared_ptr<UsbDevice> model;
    std::unique_ptr<ClassDriver> driver;
    double defaultRate = 0;
    PortTiming timing;
};

/// Builds the model and class driver of `options.kind`; nullopt-like (empty model) with
/// `error` set for an unknown kind or a bad option.
[[nodiscard]] DeviceKit MakeDeviceKit(const PlugOptions& options, std::string& error);

/// The kinds, for help texts.
[[nodiscard]] std::vector<std::string> DeviceKinds();

}  // namespace tenrec::usbsim
