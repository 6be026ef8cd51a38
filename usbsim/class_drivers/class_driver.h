#pragma once
// A device's function driver logic: what it does after enumeration (class set-up)
// and one step of its workload at a time. The device's workload thread calls these;
// Shutdown runs on that thread too, when the workload ends for good.

#include <cstdint>
#include <random>

#include "usbsim/class_drivers/enumeration.h"
#include "usbsim/function_device.h"

namespace tenrec::usbsim {

class ClassDriver {
public:
    virtual ~ClassDriver() = default;
    /// Class set-up after the configuration is selected (e.g. reading the report descriptor,
    /// the drive's capacity); pending transfers the class keeps (interrupt reads) start here.
    virtual void Start(FunctionDevice& device, EnumeratedDevice& enumerated, std::mt19937_64& random) = 0;
    /// One unit of work (a file read, a mouse movement, a round of requests).
    virtual void Step(FunctionDevice& device, EnumeratedDevice& enumerated, std::mt19937_64& random) = 0;
    /// Ends what the class keeps pending (aborting its pipes) before the device is removed.
    virtual void Shutdown(FunctionDevice& device, EnumeratedDevice& enumerated) = 0;
    /// True once the workload has nothing more to do (a replay at its end): the workload
    /// stops instead of calling Step in vain.
    [[nodiscard]] virtual bool Finished() const { return false; }
    /// True once the real device the stack stands for has gone (a tapped device unplugged):
    /// the host removes the stack as a surprise removal.
    [[nodiscard]] virtual bool DeviceGone() const { return false; }
};

}  // namespace tenrec::usbsim
