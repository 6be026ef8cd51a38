#pragma once
// Turns the events of one device, in capture order, into transfers (each submission paired
// with its completion by URB id and endpoint, USBPcap control stages folded) and the steps
// that replay them. Transfers live until the replay is done with them, so memory follows the
// URBs in flight, not the capture.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "app/pcap_import/usb_event.h"
#include "usbsim/replay_capture.h"

namespace tenrec::usbsim {

class ReplayScriptBuilder {
public:
    void Add(const pcap_import::UsbEvent& event);

    [[nodiscard]] std::size_t StepCount() const noexcept { return m_steps.size(); }
    [[nodiscard]] const ReplayStep& StepAt(std::size_t at) const { return m_steps[at]; }
    void PopStep() { m_steps.pop_front(); }

    /// Transfer `index` of a step not yet Done.
    [[nodiscard]] ReplayTransfer& Transfer(std::uint64_t index) { return *m_transfers.at(index); }
    /// The replay is done with transfer `index`: its storage carries a later one.
    void Done(std::uint64_t index);
    /// Transfers held (in flight or awaiting their steps).
    [[nodiscard]] std::size_t Held() const noexcept { return m_transfers.size(); }

private:
    // Ties a completion to its submission: URB id and endpoint (the number alone for control
    // transfers, whose completion may show the data stage's direction).
    using Key = std::tuple<std::uint64_t, std::uint8_t>;

    [[nodiscard]] static Key KeyOf(const pcap_import::UsbEvent& event);
    void AddSubmission(const pcap_import::UsbEvent& event);
    void AddCompletion(const pcap_import::UsbEvent& event);
    std::uint64_t NewTransfer();

    std::deque<ReplayStep> m_steps;
    std::unordered_map<std::uint64_t, std::unique_ptr<ReplayTransfer>> m_transfers;
    std::vector<std::unique_ptr<ReplayTransfer>> m_spare;  // keep their buffers' capacity
    std::uint64_t m_nextIndex = 0;
    std::map<Key, std::uint64_t> m_pending;
    std::set<Key> m_awaitingStatus;
};

}  // namespace tenrec::usbsim
