#pragma once
// The HID mouse's driver: reads the report descriptor, sets the idle rate, and keeps
// two interrupt reads pending. Its workload is the user: each step moves the mouse.

#include <memory>

#include "usbsim/class_drivers/class_driver.h"
#include "usbsim/class_drivers/pending_reader.h"
#include "usbsim/models/hid_mouse.h"

namespace tenrec::usbsim {

class HidClass final : public ClassDriver {
public:
    explicit HidClass(std::shared_ptr<HidMouse> mouse) : m_mouse(std::move(mouse)) {}
    void Start(FunctionDevice& device, EnumeratedDevice& enumerated, std::mt19937_64& random) override;
    void Step(FunctionDevice& device, EnumeratedDevice& enumerated, std::mt19937_64& random) override;
    void Shutdown(FunctionDevice& device, EnumeratedDevice& enumerated) override;

private:
    std::shared_ptr<HidMouse> m_mouse;
    std::unique_ptr<PendingReader> m_reader;
};

}  // namespace tenrec::usbsim
