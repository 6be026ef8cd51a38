/*
 * Translates the capture reader's per-packet status into the EventRead values live sources also
 * return, so the replay treats a file like a tap.
 */
#include "usbsim/usb_event_source.h"

namespace tenrec::usbsim {

EventRead CaptureFileEvents::Next(pcap_import::UsbEvent& event) {
    switch (m_source.Next(event)) {
        case pcap_import::SourceStatus::Event:
            return EventRead::Event;
        case pcap_import::SourceStatus::Truncated:
        // Cut-short or unmappable packets are passed over rather than ending the replay.
        case pcap_import::SourceStatus::Unknown:
            return EventRead::Skipped;
        case pcap_import::SourceStatus::End:
            return EventRead::End;
        case pcap_import::SourceStatus::Error:
            return EventRead::Error;
    }
    return EventRead::Error;
}

}  // namespace tenrec::usbsim
