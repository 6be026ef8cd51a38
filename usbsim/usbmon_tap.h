#pragma once
// The packets of one USB bus as Linux's usbmon shows them, through libpcap: live from the
// bus's capture interface (usbmonN), or, for tests, from a saved usbmon capture read through
// the same reading code. Read-only: the Linux driver drives the device.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/pcap_import/usbmon_decode.h"
#include "usbsim/usb_event_source.h"
#include "usbsim/usbmon_sysfs.h"

struct pcap;

namespace tenrec::usbsim {

class UsbmonTap final : public UsbEventSource {
public:
    /// Opens bus `bus`'s usbmon interface, or `savedCapture` when it is given; nullptr with
    /// `error` saying what to do when usbmon is missing or not permitted. `device` is watched:
    /// its node vanishing ends the packets. `devRoot` is where the usbmon nodes are (/dev).
    [[nodiscard]] static std::unique_ptr<UsbmonTap> Open(
        std::uint16_t bus, const SysfsUsbDevice& device,
        const std::optional<std::filesystem::path>& savedCapture, const std::filesystem::path& devRoot,
        std::string& error);
    ~UsbmonTap() override;
    UsbmonTap(const UsbmonTap&) = delete;
    UsbmonTap& operator=(const UsbmonTap&) = delete;

    [[nodiscard]] EventRead Next(pcap_import::UsbEvent& event) override;
    [[nodiscard]] bool Live() const noexcept override { return true; }
    [[nodiscard]] std::string ErrorText() const override { return m_error; }

private:
    UsbmonTap(::pcap* handle, pcap_import::UsbmonHeader header, SysfsUsbDevice device, bool live);

    ::pcap* m_handle;
    pcap_import::UsbmonHeader m_header;
    SysfsUsbDevice m_device;
    bool m_live;  // the bus's interface, not a saved capture
    std::string m_error;
};

/// What a failed opening of bus `bus`'s usbmon interface means for the user: the text names
/// the module to load or the node whose permissions refuse it. `libpcapText` is libpcap's own.
[[nodiscard]] std::string UsbmonOpenFailureText(std::uint16_t bus, int pcapStatus,
                                                const std::string& libpcapText,
                                                const std::filesystem::path& devRoot);

}  // namespace tenrec::usbsim
