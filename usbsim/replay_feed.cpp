#include "usbsim/replay_feed.h"

namespace tenrec::usbsim {

namespace {

// Steps a file is read ahead at most, waiting for a completion.
constexpr std::size_t kReadAhead = 1024;

}  // namespace

ReplayFeed::ReplayFeed(std::unique_ptr<UsbEventSource> source, pcap_import::DeviceAddress device)
    : m_source(std::move(source)), m_device(device) {}

void ReplayFeed::Fill(std::size_t count) {
    while (!m_ended && m_builder.StepCount() < count) {
        switch (m_source->Next(m_event)) {
            case EventRead::Event:
                if (m_event.bus == m_device.bus && m_event.device == m_device.device) m_builder.Add(m_event);
                break;
            case EventRead::Skipped:
                break;
            case EventRead::Idle:
                return;
            case EventRead::End:
                m_ended = true;
                break;
            case EventRead::Error:
                m_error = m_source->ErrorText();
                m_ended = true;
                break;
        }
    }
}

const ReplayStep* ReplayFeed::Front(bool wait) {
    if (!m_source->Live()) {
        // A file is read ahead to the completion of the submission due next (within a bound:
        // some URBs never complete), since a capture may show what a request sent only later:
        // USBPcap's OUT data stage after the setup stage, older USBPcap's OUT data on the way back.
        Fill(1);
        while (!m_ended && m_builder.StepCount() < kReadAhead) {
            const ReplayStep& front = m_builder.StepAt(0);
            if (front.completion || m_builder.Transfer(front.transfer).completed) break;
            Fill(m_builder.StepCount() + 1);
        }
    } else if (wait) {
        Fill(1);
    }
    return m_builder.StepCount() != 0 ? &m_builder.StepAt(0) : nullptr;
}

}  // namespace tenrec::usbsim
