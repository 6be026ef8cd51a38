// Fuzzes the USB packet decoders from memory, without libpcap in the way: untrusted packets of
// one of the three link types (249 USBPcap, 189 and 220 usbmon) decoded, surveyed, and those
// of the busiest device synthesised into capture records as the import's two passes do, with
// the header the import would write for them.
//
// Input: a format byte, then packets, each a u16 length, a u32 time in microseconds and the
// packet's bytes.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "app/decode/record_view.h"
#include "app/document/capture_file_header.h"
#include "app/pcap_import/device_survey.h"
#include "app/pcap_import/imported_capture_info.h"
#include "app/pcap_import/record_synthesizer.h"
#include "app/pcap_import/usbmon_decode.h"
#include "app/pcap_import/usbpcap_decode.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"

namespace {

using namespace tenrec;
using namespace tenrec::pcap_import;
using fuzz::Check;

// bytes points into the fuzzer's input and is valid only during the call.
struct Packet {
    std::uint32_t time = 0;
    std::span<const std::uint8_t> bytes;
};

enum class Format : std::uint8_t { UsbPcap, Usbmon48, Usbmon64 };

// Decodes with the format's decoder and then stamps the script's time onto the event. For
// successful decodes, it checks that the decoded data span lies inside the packet.
DecodeResult Decode(Format format, const Packet& packet, UsbEvent& event) {
    DecodeResult result = DecodeResult::Unknown;
    switch (format) {
        case Format::UsbPcap:
            result = DecodeUsbPcapPacket(packet.bytes, event);
            break;
        case Format::Usbmon48:
            result = DecodeUsbmonPacket(packet.bytes, UsbmonHeader::Bytes48, event);
            break;
        case Format::Usbmon64:
            result = DecodeUsbmonPacket(packet.bytes, UsbmonHeader::Bytes64, event);
            break;
    }
    // The time is set whatever the result, so the script's time always replaces any time the
    // decoder set.
    event.timeMicroseconds = packet.time;
    if (result == DecodeResult::Ok) {
        Check(event.data.size() <= packet.bytes.size(), "the data lies inside the packet");
        Check(event.data.empty() ||
                  (event.data.data() >= packet.bytes.data() &&
                   event.data.data() + event.data.size() <= packet.bytes.data() + packet.bytes.size()),
              "the data points into the packet");
    }
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzInput input({data, size});
    // The format byte is taken modulo 3, so for example 4 selects Usbmon48.
    const auto format = static_cast<Format>(input.U8() % 3);
    std::vector<Packet> packets;
    while (!input.Empty()) {
        // Packets are read until the input is exhausted, each as a length, a time and up to that
        // many bytes.
        const std::uint16_t length = input.U16();
        const std::uint32_t time = input.U32();
        packets.push_back({time, input.Bytes(length)});
    }

    DeviceSurvey survey;
    // One event object is reused for every packet in both passes.
    UsbEvent event;
    for (const Packet& packet : packets) {
        if (Decode(format, packet, event) == DecodeResult::Ok) survey.Add(event);
    }
    const auto busiest = survey.Busiest();
    // A survey with no busiest device must have no devices at all.
    if (!busiest) {
        Check(survey.Devices().empty(), "a survey with devices has a busiest one");
        return 0;
    }
    const DeviceSummary& device = survey.Devices().at(*busiest);
    (void)device.MainInterface();
    // The data limit comes from the busiest device's largest data and bounds every synthesised
    // record.
    const std::uint32_t dataLimit = ImportDataLimit(device.largestData);

    SynthesisOptions options;
    options.startTime = device.firstTime;
    options.dataLimit = dataLimit;
    options.device = &device;
    std::uint64_t streamLength = 0;
    // The sink checks each record's header and data against the limit, sums the record sizes and
    // always accepts.
    RecordSynthesizer synthesizer(options, [&](std::span<const std::uint8_t> record) {
        const auto view = decode::RecordView::FromBytes(record);
        Check(view.has_value(), "a synthesised record has a whole header");
        Check(view->Header().RecordSize == record.size(), "a synthesised record is as long as it says");
        Check(view->Data().size() == view->Header().DataLength, "a synthesised record holds all its data");
        Check(view->Data().size() <= dataLimit, "a synthesised record holds at most the data limit");
        streamLength += record.size();
        return true;
    });
    // The second pass decodes every packet again and feeds only the busiest device's events,
    // mirroring the import's two passes.
    for (const Packet& packet : packets) {
        if (Decode(format, packet, event) != DecodeResult::Ok) continue;
        if (DeviceAddress{event.bus, event.device} != *busiest) continue;
        Check(synthesizer.Add(event), "a sink that takes every record is never refused");
    }
    Check(synthesizer.Finish(), "a sink that takes every record is never refused");

    // Both usbmon formats report the same name.
    static constexpr const char* kFormatNames[] = {"USBPcap", "usbmon", "usbmon"};
    document::CaptureInfo info =
        ImportedCaptureInfo(device, *busiest, "fuzz.pcap", kFormatNames[static_cast<int>(format)], dataLimit);
    // The header is built from the device summary and the summed stream length, then read back and
    // must be accepted.
    const auto header = document::BuildCaptureHeader(info, static_cast<std::uint32_t>(streamLength));
    document::CaptureInfo reread;
    Check(document::ReadCaptureHeader(header, reread) == document::HeaderCheck::Accepted,
          "the header of an import reads back");
    return 0;
}
