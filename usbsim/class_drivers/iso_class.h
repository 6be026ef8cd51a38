#pragma once
// The audio device's driver: selects the streaming setting, sets the sampling rate and
// keeps two isochronous reads of eight packets in flight; on shutdown it aborts the
// pipe and returns the interface to its zero-bandwidth setting.

#include <memory>

#include "usbsim/class_drivers/class_driver.h"
#include "usbsim/class_drivers/pending_reader.h"

namespace tenrec::usbsim {

class IsoClass final : public ClassDriver {
public:
    void Start(FunctionDevice& device, EnumeratedDevice& enumerated, std::mt19937_64& random) override;
    void Step(FunctionDevice& device, EnumeratedDevice& enumerated, std::mt19937_64& random) override;
    void Shutdown(FunctionDevice& device, EnumeratedDevice& enumerated) override;

private:
    std::unique_ptr<PendingReader> m_stream;
};

}  // namespace tenrec::usbsim
