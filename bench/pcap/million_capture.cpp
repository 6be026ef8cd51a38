/*
 * Builds a synthetic capture of mixed USB traffic in memory: AppendGroup appends ten records per
 * group, MixedTrafficStream repeats it for the whole groups in the requested count,
 * MixedTrafficCaptureBytes wraps the stream in a capture file with the 64-bit flag, a device
 * identity and a start time, and WriteMixedTrafficCapture stores those bytes in a file. The URB
 * templates and payload inside AppendGroup are built on the first call only.
 */
#include "bench/pcap/million_capture.h"

#include <array>
#include <fstream>

#include "app/decode/urb_function_codes.h"
#include "app/document/capture_info.h"
#include "protocol/capture_record.h"
#include "protocol/little_endian.h"
#include "tests/support/record_file_builder.h"
#include "tests/support/urb_builder.h"

namespace tenrec::bench {
namespace {

using decode::UrbLayout;
using test_support::ByteVector;
using test_support::PipeOptions;
using test_support::UrbBuilder;

// Five URBs per group, each a request and a completion; 25 packets thus give two groups, 20
// records.
constexpr std::uint32_t kGroup = 10;  // records per group below

// Builds the 31-byte CBW: fixed fields from the list, zero padding up to 31 bytes, the tag
// little-endian at offset 4 and the LBA big-endian in bytes 17 to 20; group 3 has LBA 24, written
// 00 00 00 18.
ByteVector Cbw(std::uint32_t tag, std::uint32_t lba) {
    ByteVector cbw{'U', 'S', 'B', 'C', 0, 0, 0, 0, 0, 2, 0, 0, 0x80, 0, 10, 0x28, 0, 0, 0, 0, 0, 0, 0, 1};
    cbw.resize(31);
    protocol::StoreLe<std::uint32_t>(cbw.data() + 4, tag);
    cbw[17] = static_cast<std::uint8_t>(lba >> 24);
    cbw[18] = static_cast<std::uint8_t>(lba >> 16);
    cbw[19] = static_cast<std::uint8_t>(lba >> 8);
    cbw[20] = static_cast<std::uint8_t>(lba);
    return cbw;
}

// The 13-byte CSW, zero after the tag; the tag equals the group's CBW tag, so the two pair up.
ByteVector Csw(std::uint32_t tag) {
    ByteVector csw{'U', 'S', 'B', 'S', 0, 0, 0, 0, 0, 0, 0, 0, 0};
    protocol::StoreLe<std::uint32_t>(csw.data() + 4, tag);
    return csw;
}

// One group: a READ(10) of one block with its three stages, a GET_DESCRIPTOR and an interrupt
// read, each as request and completion.
void AppendGroup(ByteVector& stream, std::uint32_t group) {
    using namespace protocol;
    // Function statics, built once; bulkIn also serves the CSW and interrupt reads, which differ
    // only in their pipe arguments.
    static const auto bulkOut = UrbBuilder(UrbLayout::Bits64, decode::URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER)
                                    .TransferBufferLength(31)
                                    .Build();
    static const auto bulkIn = UrbBuilder(UrbLayout::Bits64, decode::URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER)
                                   .TransferFlags(decode::USBD_TRANSFER_DIRECTION_IN)
                                   .TransferBufferLength(512)
                                   .Build();
    static const auto descriptor =
        UrbBuilder(UrbLayout::Bits64, decode::URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE)
            .TransferBufferLength(18)
            .DescriptorRequest(0, 1, 0)
            .Build();
    static const auto data = test_support::CountingBytes(512);
    // Sequence numbers 5g+1 to 5g+5 and times g*1000 plus at most 900 never reach the next group:
    // group 2 uses 11 to 15 and 2000 to 2900.
    const std::uint32_t seq = group * 5;
    const std::uint64_t time = std::uint64_t{group} * 1000;
    // Takes a copy of the record, overwrites its TimeStamp field little-endian and appends it, so
    // records keep the order of the calls below.
    const auto add = [&](ByteVector record, std::uint64_t at) {
        protocol::StoreLe<std::uint64_t>(record.data() + offsetof(PacketHeader, TimeStamp), time + at);
        stream.insert(stream.end(), record.begin(), record.end());
    };
    const std::uint16_t setup = RECORD_SETUP | RECORD_SETUP_DERIVED;
    add(test_support::RequestRecord(seq + 1, bulkOut, Cbw(group, group * 8),
                                    PipeOptions(0x02, kPipeTypeBulk, 31)),
        0);
    add(test_support::CompletionRecord(seq + 1, bulkOut, {},
                                       PipeOptions(0x02, kPipeTypeBulk, 31, RECORD_DIR_OUT)),
        90);
    add(test_support::RequestRecord(seq + 2, bulkIn, {}, PipeOptions(0x81, kPipeTypeBulk, 512)), 100);
    add(test_support::CompletionRecord(seq + 2, bulkIn, data,
                                       PipeOptions(0x81, kPipeTypeBulk, 512, RECORD_DIR_IN)),
        300);
    add(test_support::RequestRecord(seq + 3, bulkIn, {}, PipeOptions(0x81, kPipeTypeBulk, 13)), 310);
    add(test_support::CompletionRecord(seq + 3, bulkIn, Csw(group),
                                       PipeOptions(0x81, kPipeTypeBulk, 13, RECORD_DIR_IN)),
        400);
    add(test_support::RequestRecord(seq + 4, descriptor, {}, PipeOptions(0, kPipeTypeControl, 18, setup)),
        500);
    add(test_support::CompletionRecord(seq + 4, descriptor, test_support::CountingBytes(18),
                                       PipeOptions(0, kPipeTypeControl, 18, setup | RECORD_DIR_IN)),
        600);
    add(test_support::RequestRecord(seq + 5, bulkIn, {}, PipeOptions(0x83, kPipeTypeInterrupt, 8)), 700);
    add(test_support::CompletionRecord(seq + 5, bulkIn, test_support::CountingBytes(8),
                                       PipeOptions(0x83, kPipeTypeInterrupt, 8, RECORD_DIR_IN)),
        900);
}

}  // namespace

std::vector<std::uint8_t> MixedTrafficStream(std::uint32_t packets) {
    ByteVector stream;
    // About 400 bytes per record; widened first, as 100 million packets times 400 would overflow
    // 32 bits.
    stream.reserve(std::size_t{packets} * 400);
    for (std::uint32_t g = 0; g < packets / kGroup; ++g) AppendGroup(stream, g);
    return stream;
}

std::vector<std::uint8_t> MixedTrafficCaptureBytes(std::uint32_t packets) {
    document::CaptureInfo info;
    // The 64-bit flag matches the Bits64 layout of every URB built above.
    info.headerFlags |= document::HDR_X64;
    info.identity = {0x1209, 0xA0D4, 0x08, 0x06, 0x50};
    info.monitorStartTime = {2026, 1, 4, 1, 12, 0, 0, 0};
    return test_support::CaptureFileBytes(info, MixedTrafficStream(packets));
}

bool WriteMixedTrafficCapture(const std::filesystem::path& path, std::uint32_t packets) {
    const auto bytes = MixedTrafficCaptureBytes(packets);
    // trunc replaces any earlier file; false comes back when opening the file or writing the bytes
    // fails.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace tenrec::bench
