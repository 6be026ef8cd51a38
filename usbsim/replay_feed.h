#pragma once
// The steps of one device's replay, read from its packet source as the replay consumes them:
// a file is read a step or two ahead, a live source not ahead at all, so memory stays bounded
// by the URBs in flight whatever the capture's length.

#include <cstdint>
#include <memory>
#include <string>

#include "app/pcap_import/device_survey.h"
#include "usbsim/replay_script_builder.h"
#include "usbsim/usb_event_source.h"

namespace tenrec::usbsim {

class ReplayFeed {
public:
    ReplayFeed(std::unique_ptr<UsbEventSource> source, pcap_import::DeviceAddress device);

    /// The next step, reading packets until one is at hand; nullptr when a live source had none
    /// yet (or, unless `wait`, none already read), or at the end (Ended()).
    [[nodiscard]] const ReplayStep* Front(bool wait = true);
    void Pop() { m_builder.PopStep(); }

    [[nodiscard]] ReplayTransfer& Transfer(std::uint64_t index) { return m_builder.Transfer(index); }
    /// The replay is done with transfer `index` (its completion handled).
    void Done(std::uint64_t index) { m_builder.Done(index); }

    /// True once the source has no more packets (or failed: ErrorText()).
    [[nodiscard]] bool Ended() const noexcept { return m_ended; }
    [[nodiscard]] const std::string& ErrorText() const noexcept { return m_error; }
    [[nodiscard]] std::size_t Held() const noexcept { return m_builder.Held(); }

private:
    /// Reads until `count` steps are buffered, the source is idle or it ends.
    void Fill(std::size_t count);

    std::unique_ptr<UsbEventSource> m_source;
    pcap_import::DeviceAddress m_device;
    ReplayScriptBuilder m_builder;
    pcap_import::UsbEvent m_event;
    bool m_ended = false;
    std::string m_error;
};

}  // namespace tenrec::usbsim
