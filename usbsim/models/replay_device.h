#pragma once
// A device re-enacted from a capture: it enumerates with the descriptors the capture holds and
// answers each URB the replay's function driver sends with the completion the capture shows
// (status, length, data, isochronous packets), once the replay says that completion is due.
// URBs it was not told of (the host's own enumeration) get the usual standard answers.

#include <memory>
#include <mutex>
#include <unordered_map>

#include "usbsim/replay_capture.h"
#include "usbsim/usb_device.h"

namespace tenrec::usbsim {

class ReplayDevice : public UsbDevice {
public:
    explicit ReplayDevice(std::shared_ptr<const ReplayScript> script);

    /// `urb` is about to be sent for `transfer`; it completes once Release names it, or at
    /// once when `released`.
    void Expect(const kernel::URB& urb, const ReplayTransfer& transfer, bool released);
    /// The capture shows the completion of `urb` now: the bus may finish it.
    void Release(const kernel::URB& urb);
    /// `urb` is done with; its storage may carry another URB next.
    void Forget(const kernel::URB& urb);

    std::optional<bool> Scripted(kernel::URB& urb) override;

private:
    std::u16string ExtraString(std::uint8_t index) const override;

    struct Expected {
        const ReplayTransfer* transfer = nullptr;
        bool released = false;
    };

    std::shared_ptr<const ReplayScript> m_script;
    std::mutex m_mutex;  // guards m_expected
    std::unordered_map<const kernel::URB*, Expected> m_expected;
};

}  // namespace tenrec::usbsim
