#pragma once
// Where a replayed or tapped device's packets come from: a capture file, or the live usbmon
// interface of a bus (usbmon_tap.h). Everything after the source is shared.

#include <filesystem>
#include <memory>
#include <string>

#include "app/pcap_import/usb_capture_source.h"
#include "app/pcap_import/usb_event.h"

namespace tenrec::usbsim {

enum class EventRead : std::uint8_t {
    Event,    // `event` holds the next packet
    Skipped,  // a packet that decodes to nothing (cut short, or nothing to map)
    Idle,     // a live source had nothing within its wait; ask again
    End,      // no more packets: the file ended, or the device or its bus went away
    Error,    // reading failed; ErrorText() says why
};

class UsbEventSource {
public:
    virtual ~UsbEventSource() = default;
    /// The next packet; `event` (its data included) stays valid until the next call. A live
    /// source waits a short while for one.
    [[nodiscard]] virtual EventRead Next(pcap_import::UsbEvent& event) = 0;
    /// Whether packets arrive as they happen: reading ahead would wait for the device.
    [[nodiscard]] virtual bool Live() const noexcept = 0;
    [[nodiscard]] virtual std::string ErrorText() const = 0;
};

/// The packets of a pcap or pcapng file (usbmon or USBPcap, gzip-compressed too).
class CaptureFileEvents final : public UsbEventSource {
public:
    explicit CaptureFileEvents(const std::filesystem::path& path) : m_source(path) {}
    [[nodiscard]] bool IsOpen() const noexcept { return m_source.IsOpen(); }
    [[nodiscard]] EventRead Next(pcap_import::UsbEvent& event) override;
    [[nodiscard]] bool Live() const noexcept override { return false; }
    [[nodiscard]] std::string ErrorText() const override { return m_source.ErrorText(); }

private:
    pcap_import::UsbCaptureSource m_source;
};

}  // namespace tenrec::usbsim
