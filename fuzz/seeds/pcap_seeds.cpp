/*
 * Writes seeds for the pcap import target and the in-memory packet target. It first builds three
 * synthetic captures: USBPcap, usbmon with 48-byte headers and usbmon with 64-byte headers. Each
 * replays two descriptor reads, a bulk command with its data and status, an isochronous transfer
 * and a closing event. It then adds real captures from a folder. Real files up to 64 KiB are
 * copied verbatim, and every real file also contributes its first 40 packets. Each Capture is
 * written twice: as a pcap file built through a scratch path, and as a packet script. The scratch
 * file is removed at the end.
 */
#include "fuzz/seeds/pcap_seeds.h"

#include <pcap/pcap.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "fuzz/seeds/seed_folder.h"
#include "tests/app/pcap_import/pcap_test_file.h"

namespace tenrec::fuzz::seeds {
namespace {

using pcap_import::test::Bytes;
using pcap_import::test::PcapFile;
using pcap_import::test::UsbmonPacket;
using pcap_import::test::UsbPcapPacket;

// These are the standard pcap link types for USBPcap and for usbmon with 48-byte and 64-byte
// headers.
constexpr std::uint32_t kLinkUsbPcap = 249;
constexpr std::uint32_t kLinkUsbmon48 = 189;
constexpr std::uint32_t kLinkUsbmon64 = 220;
// Real captures up to this size are seeds whole; of larger ones only the first packets.
constexpr std::uintmax_t kWholeCaptureLimit = 64 * 1024;
constexpr std::size_t kPacketsKept = 40;

// The time is in microseconds, read as seconds × 1,000,000 plus microseconds from real files.
struct Packet {
    std::uint64_t time = 0;
    Bytes bytes;
};

struct Capture {
    std::uint32_t linkType = 0;
    std::vector<Packet> packets;
};

// The format byte of the usb_packets target for a link type.
std::uint8_t FormatByte(std::uint32_t linkType) {
    // Every link type other than 249 and 189 maps to 2, including the link type of any unrelated
    // real capture.
    switch (linkType) {
        case kLinkUsbPcap:
            return 0;
        case kLinkUsbmon48:
            return 1;
        default:
            return 2;
    }
}

const Bytes kDeviceDescriptor{18, 1, 0x00, 0x02, 0, 0, 0, 64, 0x81, 0x07, 0x51, 0x55, 0x00, 0x01, 1, 2, 3, 1};
// One configuration, one Bulk-Only mass-storage interface, bulk endpoints 0x81 and 0x02.
const Bytes kConfigurationDescriptor{9, 2, 32,   0, 1,    1,    0,    0x80, 50,  //
                                     9, 4, 0,    0, 2,    0x08, 0x06, 0x50, 0,   //
                                     7, 5, 0x81, 2, 0x00, 0x02, 0,               //
                                     7, 5, 0x02, 2, 0x00, 0x02, 0};
// A 31-byte command wrapper. The 36-byte IN transfer that follows is its data phase, and the
// 13-byte kCsw is its status.
const Bytes kCbw{'U', 'S', 'B', 'C', 1, 0, 0, 0, 36, 0, 0, 0, 0x80, 0, 6, 0x12,
                 0,   0,   0,   36,  0, 0, 0, 0, 0,  0, 0, 0, 0,    0, 0};
const Bytes kCsw{'U', 'S', 'B', 'S', 1, 0, 0, 0, 0, 0, 0, 0, 0};

// Builds the 8-byte setup packet with the descriptor type in byte 3 and the length little-endian
// in bytes 6 and 7. For example, a length of 32 gives 32, 0.
std::array<std::uint8_t, 8> GetDescriptor(std::uint8_t type, std::uint16_t length) {
    return {
        0x80, 6, 0, type, 0, 0, static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8)};
}

UsbPcapPacket UsbPcap(std::uint64_t irp, bool completion, std::uint8_t endpoint, std::uint8_t transfer,
                      std::uint16_t function = 0x09) {
    UsbPcapPacket p;
    p.irpId = irp;
    p.completion = completion;
    p.endpoint = endpoint;
    p.transfer = transfer;
    p.function = function;
    return p;
}

// The setup, data and status stages of each control read share one IRP. Bulk and isochronous
// transfers pair a submission with a completion under a fresh IRP.
Capture GeneratedUsbPcap() {
    Capture c{kLinkUsbPcap, {}};
    std::uint64_t t = 1'700'000'000'000'000;
    // t is advanced before the push, so the first packet is stamped at the start time + 125 µs and
    // each later packet 125 µs after the one before.
    auto add = [&](const UsbPcapPacket& p) { c.packets.push_back({t += 125, p.Build()}); };
    std::uint64_t irp = 0x1000;
    for (const auto& [type, data] :
         {std::pair{std::uint8_t{1}, kDeviceDescriptor}, {2, kConfigurationDescriptor}}) {
        ++irp;
        UsbPcapPacket setup = UsbPcap(irp, false, 0x80, 2, 0x0B);
        setup.stage = 0;
        // wLength equals the descriptor's size (18 or 32), so the data stage returns exactly what
        // was asked.
        setup.setup = GetDescriptor(type, static_cast<std::uint16_t>(data.size()));
        add(setup);
        UsbPcapPacket stage = UsbPcap(irp, true, 0x80, 2, 0x0B);
        stage.stage = 1;
        stage.data = data;
        add(stage);
        UsbPcapPacket status = UsbPcap(irp, true, 0x80, 2, 0x0B);
        status.stage = 2;
        add(status);
    }
    UsbPcapPacket cbw = UsbPcap(++irp, false, 0x02, 3);
    cbw.data = kCbw;
    add(cbw);
    add(UsbPcap(irp, true, 0x02, 3));
    // Two IN transfers on 0x81 follow: the 36 bytes the wrapper requests, then the status.
    for (const Bytes& in : {Bytes(36, 0x20), kCsw}) {
        add(UsbPcap(++irp, false, 0x81, 3));
        UsbPcapPacket done = UsbPcap(irp, true, 0x81, 3);
        done.data = in;
        add(done);
    }
    UsbPcapPacket iso = UsbPcap(++irp, false, 0x83, 0, 0x0A);
    iso.isoPackets = {{0, 8, 0}, {8, 8, 0}};
    add(iso);
    // The completion reuses the submission's IRP and fields, adding a start frame and 16 data
    // bytes.
    iso.completion = true;
    iso.startFrame = 100;
    iso.data = Bytes(16, 0x11);
    add(iso);
    add(UsbPcap(++irp, false, 0x81, 0xFE, 0x1E));  // IRP information
    return c;
}

UsbmonPacket Usbmon(std::uint64_t id, char type, std::uint8_t transfer, std::uint8_t endpoint,
                    std::int32_t status, std::uint32_t length, Bytes data = {}) {
    UsbmonPacket p;
    p.id = id;
    p.type = type;
    p.transfer = transfer;
    p.endpoint = endpoint;
    p.status = status;
    p.length = length;
    p.data = std::move(data);
    return p;
}

// The 64-byte header (link type 220) is chosen when mmapped is set, and the 48-byte header
// otherwise.
Capture GeneratedUsbmon(bool mmapped) {
    Capture c{mmapped ? kLinkUsbmon64 : kLinkUsbmon48, {}};
    std::uint64_t t = 1'700'000'000'000'000;
    auto add = [&](const UsbmonPacket& p) { c.packets.push_back({t += 125, p.Build(mmapped)}); };
    constexpr std::int32_t kInProgress = -115;  // -EINPROGRESS: a submission
    // Each transfer takes the next id, 0x100 higher, and its submission and completion share that
    // id.
    std::uint64_t id = 0xFFFF'8880'0000'0000;
    for (const auto& [type, data] :
         {std::pair{std::uint8_t{1}, kDeviceDescriptor}, {2, kConfigurationDescriptor}}) {
        id += 0x100;
        // The submission asks for 255 bytes, while the completion reports only the descriptor's
        // actual length.
        UsbmonPacket setup = Usbmon(id, 'S', 2, 0x80, kInProgress, 255);
        setup.setup = GetDescriptor(type, 255);
        add(setup);
        add(Usbmon(id, 'C', 2, 0x80, 0, static_cast<std::uint32_t>(data.size()), data));
    }
    id += 0x100;
    add(Usbmon(id, 'S', 3, 0x02, kInProgress, 31, kCbw));
    add(Usbmon(id, 'C', 3, 0x02, 0, 31));
    id += 0x100;
    add(Usbmon(id, 'S', 3, 0x81, kInProgress, 36));
    add(Usbmon(id, 'C', 3, 0x81, 0, 36, Bytes(36, 0x20)));
    id += 0x100;
    add(Usbmon(id, 'S', 3, 0x81, kInProgress, 13));
    // The status completion carries a non-zero status (-32) together with its 13 data bytes.
    add(Usbmon(id, 'C', 3, 0x81, -32, 13, kCsw));
    id += 0x100;
    add(Usbmon(id, 'S', 1, 0x83, kInProgress, 8));
    add(Usbmon(id, 'C', 1, 0x83, 0, 8, Bytes(8, 0x42)));
    // The isochronous completion with descriptors is added only in the 64-byte variant.
    if (mmapped) {
        id += 0x100;
        UsbmonPacket iso = Usbmon(id, 'C', 0, 0x84, 0, 16, Bytes(16, 0x33));
        iso.startFrame = 7;
        iso.isoDescriptors = {{0, 0, 8}, {-18, 8, 8}};
        add(iso);
    }
    // A closing 'E' event with status -19 uses an id that no submission used.
    add(Usbmon(id + 0x100, 'E', 3, 0x81, -19, 0));
    return c;
}

// The first packets of a file libpcap reads; the link type 0 when it cannot be read.
Capture FirstPackets(const std::filesystem::path& path) {
    char error[PCAP_ERRBUF_SIZE] = {};
    pcap_t* handle = pcap_open_offline(path.c_str(), error);
    // A file libpcap cannot open raises an exception instead of yielding an empty capture.
    if (handle == nullptr) throw std::runtime_error(path.string() + ": " + error);
    Capture c{static_cast<std::uint32_t>(pcap_datalink(handle)), {}};
    pcap_pkthdr* header = nullptr;
    const u_char* bytes = nullptr;
    // Reading stops at 40 packets or at the first result other than 1, whether end of file or an
    // error.
    while (c.packets.size() < kPacketsKept && pcap_next_ex(handle, &header, &bytes) == 1) {
        const std::uint64_t time = static_cast<std::uint64_t>(header->ts.tv_sec) * 1'000'000u +
                                   static_cast<std::uint64_t>(header->ts.tv_usec);
        c.packets.push_back({time, Bytes(bytes, bytes + header->caplen)});
    }
    pcap_close(handle);
    return c;
}

// Each call overwrites the same scratch file and reads it back as the seed's bytes.
Bytes PcapBytesOf(const Capture& c, const std::filesystem::path& scratch) {
    PcapFile file(c.linkType);
    for (const Packet& p : c.packets) file.Packet(p.bytes, p.time);
    file.Write(scratch);
    const std::string bytes = ReadWholeFile(scratch);
    return {bytes.begin(), bytes.end()};
}

Bytes PacketsSeedOf(const Capture& c) {
    FuzzScript script;
    script.U8(FormatByte(c.linkType));
    // Only the low 32 bits of the microsecond time are kept, matching the u32 the target reads.
    for (const Packet& p : c.packets) {
        script.U16(static_cast<std::uint16_t>(p.bytes.size()))
            .U32(static_cast<std::uint32_t>(p.time))
            .Bytes(p.bytes);
    }
    return script.Take();
}

// usbmon packets of link type 220 with the 16 bytes of the memory-mapped interface taken out:
// the same traffic as link type 189 (the isochronous descriptors, if any, become data).
Capture AsUsbmon48(const Capture& mmapped) {
    Capture c{kLinkUsbmon48, {}};
    for (const Packet& p : mmapped.packets) {
        // Packets shorter than 64 bytes are dropped. For longer ones, bytes 48–63 are cut out, so
        // an 80-byte packet becomes 64 bytes.
        if (p.bytes.size() < 64) continue;
        Bytes bytes(p.bytes.begin(), p.bytes.begin() + 48);
        bytes.insert(bytes.end(), p.bytes.begin() + 64, p.bytes.end());
        c.packets.push_back({p.time, std::move(bytes)});
    }
    return c;
}

}  // namespace

void WritePcapSeeds(const std::filesystem::path& root, const std::filesystem::path& captures) {
    SeedFolder files(root, "pcap_import");
    SeedFolder packets(root, "usb_packets");
    // The scratch file sits inside root and is removed at the end, with any removal error ignored.
    const std::filesystem::path scratch = root / "scratch.pcap";
    auto add = [&](const std::string& name, const Capture& c) {
        files.Write(name + ".pcap", PcapBytesOf(c, scratch));
        packets.Write(name, PacketsSeedOf(c));
    };
    add("generated-usbpcap", GeneratedUsbPcap());
    add("generated-usbmon48", GeneratedUsbmon(false));
    add("generated-usbmon64", GeneratedUsbmon(true));

    std::error_code error;
    // A path that does not exist, or whose existence check fails, adds no real captures. An
    // unreadable folder that does exist makes the directory iterator throw.
    if (!captures.empty() && std::filesystem::exists(captures, error)) {
        std::vector<std::filesystem::path> paths;
        for (const auto& entry : std::filesystem::directory_iterator(captures)) {
            const auto ext = entry.path().extension();
            if (ext == ".pcap" || ext == ".pcapng") paths.push_back(entry.path());
        }
        // Sorting keeps the order and names of the real seeds independent of the directory's
        // listing order.
        std::sort(paths.begin(), paths.end());
        for (const auto& path : paths) {
            const std::string stem = path.stem().string();
            // Small files of both extensions are copied verbatim under their own file names. Every
            // file, whatever its size, also yields a first-packets seed.
            if (std::filesystem::file_size(path) <= kWholeCaptureLimit) {
                const std::string whole = ReadWholeFile(path);
                files.Write(path.filename().string(), Bytes(whole.begin(), whole.end()));
            }
            const Capture first = FirstPackets(path);
            add(stem + ".first", first);
            // Link type 220 captures also yield a 48-byte-header variant of the same packets.
            if (first.linkType == kLinkUsbmon64) add(stem + ".first48", AsUsbmon48(first));
        }
    }
    std::filesystem::remove(scratch, error);
}

}  // namespace tenrec::fuzz::seeds
