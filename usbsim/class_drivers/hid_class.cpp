/*
 * Drives the mouse model from both ends. Start reads the report descriptor (type 0x22) into a
 * 73-byte buffer, sends SET_IDLE, and starts a PendingReader on the interrupt IN pipe. Step feeds
 * random reports into the HidMouse, and Shutdown stops the reader.
 */
#include "usbsim/class_drivers/hid_class.h"

#include "usbsim/urb_build.h"

namespace tenrec::usbsim {

using namespace tenrec::kernel;

void HidClass::Start(FunctionDevice& device, EnumeratedDevice& enumerated, std::mt19937_64&) {
    UrbBuffer urb;
    std::vector<std::uint8_t> descriptor(9 + 64);
    BuildDescriptorRequest(urb.Urb(), URB_FUNCTION_GET_DESCRIPTOR_FROM_INTERFACE, 0x22, 0, 0, descriptor);
    (void)device.Submit(urb.Urb());
    BuildVendorOrClass(urb.Urb(), URB_FUNCTION_CLASS_INTERFACE, false, 0, 0x0A, 0, 0, {});  // SET_IDLE(0)
    (void)device.Submit(urb.Urb());
    m_reader = std::make_unique<PendingReader>(device, enumerated.Pipe(kHidInterruptIn), 4, 2);
    m_reader->Start();
}

void HidClass::Step(FunctionDevice&, EnumeratedDevice&, std::mt19937_64& random) {
    // The first button is pressed in about one step out of 16. Each movement delta, random() % 21
    // - 10, lies in the range -10 to 10.
    const auto buttons = static_cast<std::uint8_t>(random() % 16 == 0 ? 1 : 0);
    m_mouse->Report(buttons, static_cast<std::int8_t>(static_cast<int>(random() % 21) - 10),
                    static_cast<std::int8_t>(static_cast<int>(random() % 21) - 10), 0);
}

void HidClass::Shutdown(FunctionDevice&, EnumeratedDevice&) {
    // The null check covers a Shutdown that is not preceded by Start.
    if (m_reader != nullptr) m_reader->Stop();
}

}  // namespace tenrec::usbsim
