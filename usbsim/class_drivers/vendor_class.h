#pragma once
// The vendor test device's driver: each workload step is one round of requests that
// between them use every URB function a Windows stack passes down (reserved codes
// excepted), with stalls, timeouts and a spread of USBD errors.

#include "usbsim/class_drivers/class_driver.h"

namespace tenrec::usbsim {

class VendorClass final : public ClassDriver {
public:
    void Start(FunctionDevice& device, EnumeratedDevice& enumerated, std::mt19937_64& random) override;
    void Step(FunctionDevice& device, EnumeratedDevice& enumerated, std::mt19937_64& random) override;
    void Shutdown(FunctionDevice& device, EnumeratedDevice& enumerated) override;
};

}  // namespace tenrec::usbsim
