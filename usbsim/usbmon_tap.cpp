/*
 * Reads USB packets from usbmon through libpcap, either live from a bus's usbmon node or from a
 * saved capture, and decodes each one into a UsbEvent for the replay. Open picks the source,
 * applies the capture settings before activation, and checks the link type to learn the usbmon
 * header size. The tap owns the pcap handle and closes it when destroyed. Next turns libpcap's
 * results into EventRead values, using sysfs to tell an idle device from one that was unplugged.
 */
#include "usbsim/usbmon_tap.h"

#include <pcap/pcap.h>
#include <poll.h>

#include <system_error>

#include "app/pcap/usbpcap_format.h"

namespace tenrec::usbsim {

namespace fs = std::filesystem;

namespace {

// A read waits this long for a packet, so that the device's removal and a stop are noticed.
constexpr int kReadTimeoutMilliseconds = 50;
// The largest usbmon packet: its header, the isochronous descriptors and the data, which
// usbmon limits to a few hundred KiB per URB.
constexpr int kSnapLength = 1 << 20;

// Link type 189 carries the 48-byte usbmon header, and 220, the memory-mapped form, carries the
// 64-byte one; anything else is not usbmon.
std::optional<pcap_import::UsbmonHeader> HeaderOf(int linkType) {
    // A negative value is a libpcap error, not a link type, and is rejected before the unsigned
    // cast.
    if (linkType < 0) return std::nullopt;
    switch (static_cast<std::uint32_t>(linkType)) {
        case pcap::kLinkTypeUsbLinux:
            return pcap_import::UsbmonHeader::Bytes48;
        case pcap::kLinkTypeUsbLinuxMmapped:
            return pcap_import::UsbmonHeader::Bytes64;
        default:
            return std::nullopt;
    }
}

}  // namespace

// Picks one of three messages: missing permission, a usbmon node that does not exist, or a general
// failure with hints about the module and access.
std::string UsbmonOpenFailureText(std::uint16_t bus, int pcapStatus, const std::string& libpcapText,
                                  const fs::path& devRoot) {
    const std::string node = (devRoot / ("usbmon" + std::to_string(bus))).string();
    const std::string tail = libpcapText.empty() ? "" : " (" + libpcapText + ")";
    std::error_code ec;
    // A permission problem is recognised by libpcap's status, or by a generic error whose text
    // mentions permission while the node exists; matching "ermission" catches either
    // capitalisation.
    if (pcapStatus == PCAP_ERROR_PERM_DENIED || (fs::exists(node, ec) && pcapStatus == PCAP_ERROR &&
                                                 libpcapText.find("ermission") != std::string::npos)) {
        return "no permission to read " + node + tail +
               ": run usbsim as root, or grant your user read access to the usbmon device nodes (for "
               "example sudo setfacl -m u:$USER:r " +
               node + ", or a udev rule giving /dev/usbmon* to a group you are in)";
    }
    if (!fs::exists(node, ec)) {
        return "usbmon is not available: " + node + " does not exist" + tail +
               "; load the usbmon kernel module (sudo modprobe usbmon) and plug again (bus " +
               std::to_string(bus) + " must exist: lsusb lists the buses)";
    }
    return "cannot capture on " + node + tail +
           "; check that the usbmon kernel module is loaded (sudo modprobe usbmon) and that you may read " +
           node;
}

std::unique_ptr<UsbmonTap> UsbmonTap::Open(std::uint16_t bus, const SysfsUsbDevice& device,
                                           const std::optional<fs::path>& savedCapture,
                                           const fs::path& devRoot, std::string& error) {
    char errorBuffer[PCAP_ERRBUF_SIZE] = {};
    ::pcap* handle = nullptr;
    if (savedCapture) {
        handle = pcap_open_offline_with_tstamp_precision(savedCapture->c_str(), PCAP_TSTAMP_PRECISION_MICRO,
                                                         errorBuffer);
        if (handle == nullptr) {
            error = "cannot read " + savedCapture->string() + ": " + errorBuffer;
            return nullptr;
        }
    } else {
        const std::string interface = "usbmon" + std::to_string(bus);
        std::error_code ec;
        // Checking the node first gives the module-loading advice instead of libpcap's less
        // specific error.
        if (!fs::exists(devRoot / interface, ec)) {
            error = UsbmonOpenFailureText(bus, PCAP_ERROR_NO_SUCH_DEVICE, "", devRoot);
            return nullptr;
        }
        handle = pcap_create(interface.c_str(), errorBuffer);
        if (handle == nullptr) {
            error = UsbmonOpenFailureText(bus, PCAP_ERROR, errorBuffer, devRoot);
            return nullptr;
        }
        (void)pcap_set_snaplen(handle, kSnapLength);
        (void)pcap_set_timeout(handle, kReadTimeoutMilliseconds);
        (void)pcap_set_tstamp_precision(handle, PCAP_TSTAMP_PRECISION_MICRO);
        // Negative statuses are failures, while positive ones are warnings and the capture goes
        // on. The handle is closed here because no tap owns it yet.
        const int status = pcap_activate(handle);
        if (status < 0) {
            error = UsbmonOpenFailureText(bus, status, pcap_geterr(handle), devRoot);
            pcap_close(handle);
            return nullptr;
        }
        // A read of usbmon's memory-mapped interface blocks until the bus has an event, whatever
        // the timeout: reads do not block, and Next waits on the descriptor with a timeout
        // instead, so that an idle device's removal and a stop are seen.
        if (pcap_setnonblock(handle, 1, errorBuffer) != 0 || pcap_get_selectable_fd(handle) < 0) {
            error = "cannot read " + interface + " without blocking: " + errorBuffer;
            pcap_close(handle);
            return nullptr;
        }
    }
    // Runs for both sources, so a saved capture of another kind is refused too.
    const auto header = HeaderOf(pcap_datalink(handle));
    if (!header) {
        error = "link type " + std::to_string(pcap_datalink(handle)) + " is not usbmon's (189 or 220)" +
                (savedCapture ? " in " + savedCapture->string() : "");
        pcap_close(handle);
        return nullptr;
    }
    // Ownership of the handle passes to the tap; the live flag is set only when no saved capture
    // was given.
    return std::unique_ptr<UsbmonTap>(new UsbmonTap(handle, *header, device, !savedCapture));
}

UsbmonTap::UsbmonTap(::pcap* handle, pcap_import::UsbmonHeader header, SysfsUsbDevice device, bool live)
    : m_handle(handle), m_header(header), m_device(std::move(device)), m_live(live) {}

UsbmonTap::~UsbmonTap() { pcap_close(m_handle); }

EventRead UsbmonTap::Next(pcap_import::UsbEvent& event) {
    pcap_pkthdr* header = nullptr;
    const u_char* bytes = nullptr;
    int result = pcap_next_ex(m_handle, &header, &bytes);
    // The nonblocking read came back empty, so the code waits up to 50 ms for the descriptor to
    // become readable and then reads once more.
    if (result == 0 && m_live) {
        pollfd wait{pcap_get_selectable_fd(m_handle), POLLIN, 0};
        if (::poll(&wait, 1, kReadTimeoutMilliseconds) > 0) result = pcap_next_ex(m_handle, &header, &bytes);
    }
    // Still nothing: the tap reports idle while sysfs shows the same device, and otherwise treats
    // the device as unplugged.
    if (result == 0) return m_device.StillThere() ? EventRead::Idle : EventRead::End;
    if (result == PCAP_ERROR_BREAK) return EventRead::End;  // a saved capture's end
    if (result != 1) {
        m_error = pcap_geterr(m_handle);
        // A bus that goes away ends its capture with an error: that is the device's removal.
        return m_device.StillThere() ? EventRead::Error : EventRead::End;
    }
    const pcap_import::DecodeResult decoded =
        pcap_import::DecodeUsbmonPacket(protocol::ByteSpan(bytes, header->caplen), m_header, event);
    // Packets that do not decode are skipped without a timestamp.
    if (decoded != pcap_import::DecodeResult::Ok) return EventRead::Skipped;
    const std::int64_t seconds = header->ts.tv_sec < 0 ? 0 : header->ts.tv_sec;
    const std::int64_t micros = header->ts.tv_usec < 0 ? 0 : header->ts.tv_usec;
    // Negative parts clamp to 0; for example, 2 s and 500 µs give 2000500.
    event.timeMicroseconds =
        static_cast<std::uint64_t>(seconds) * 1000000u + static_cast<std::uint64_t>(micros);
    return EventRead::Event;
}

}  // namespace tenrec::usbsim
