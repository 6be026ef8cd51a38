/*
 * Writes a benchmark capture to a file group by group: GroupWriter holds URB templates and
 * payloads built once and appends ten records per group to a reused buffer, which WriteListCapture
 * hands to CaptureFileWriter. The order is fixed: Create and ReserveHeader, one Append per group,
 * then CloseWithHeader with the capture info. A few groups differ, with a stalled CSW, a trigger
 * flag or a mark.
 */
#include "bench/ui/list_capture.h"

#include <cstddef>
#include <limits>
#include <vector>

#include "app/decode/urb_function_codes.h"
#include "app/document/capture_info.h"
#include "app/document/data_file_save.h"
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

// Five URBs per group, request and completion each; 1'000'005 packets write 100'000 groups.
constexpr std::uint32_t kGroup = 10;  // records per group

// The 31-byte CBW: fixed fields from the list, zero padding, the tag little-endian at offset 4,
// the LBA big-endian in bytes 17 to 20 and 1 in byte 23; LBA 24 is written 00 00 00 18.
ByteVector Cbw(std::uint32_t tag, std::uint32_t lba) {
    ByteVector cbw{'U', 'S', 'B', 'C', 0, 0, 0, 0, 0, 2, 0, 0, 0x80, 0, 10, 0x28};
    cbw.resize(31);
    protocol::StoreLe<std::uint32_t>(cbw.data() + 4, tag);
    cbw[17] = static_cast<std::uint8_t>(lba >> 24);
    cbw[18] = static_cast<std::uint8_t>(lba >> 16);
    cbw[19] = static_cast<std::uint8_t>(lba >> 8);
    cbw[20] = static_cast<std::uint8_t>(lba);
    cbw[23] = 1;
    return cbw;
}

ByteVector Csw(std::uint32_t tag) {
    ByteVector csw{'U', 'S', 'B', 'S', 0, 0, 0, 0, 0, 0, 0, 0, 0};
    protocol::StoreLe<std::uint32_t>(csw.data() + 4, tag);
    return csw;
}

// Keeps the record templates so that Append only copies them for each group.
class GroupWriter {
public:
    GroupWriter()
        : m_bulkOut(UrbBuilder(UrbLayout::Bits64, decode::URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER)
                        .TransferBufferLength(31)
                        .Build()),
          m_bulkIn(UrbBuilder(UrbLayout::Bits64, decode::URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER)
                       .TransferFlags(decode::USBD_TRANSFER_DIRECTION_IN)
                       .TransferBufferLength(512)
                       .Build()),
          m_stalled(UrbBuilder(UrbLayout::Bits64, decode::URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER)
                        .Status(0xC0000004)
                        .TransferFlags(decode::USBD_TRANSFER_DIRECTION_IN)
                        .TransferBufferLength(13)
                        .Build()),
          m_descriptor(UrbBuilder(UrbLayout::Bits64, decode::URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE)
                           .TransferBufferLength(18)
                           .DescriptorRequest(0, 1, 0)
                           .Build()),
          m_block(test_support::CountingBytes(512)),
          m_deviceDescriptor(test_support::CountingBytes(18)),
          m_interrupt(test_support::CountingBytes(8)) {}

    /// Appends group `group` to `out`.
    void Append(ByteVector& out, std::uint32_t group) {
        using namespace protocol;
        // Sequence numbers 5g+1 to 5g+5 and times g*1000 plus at most 900 stay inside the group.
        const std::uint32_t seq = group * 5;
        const std::uint64_t time = std::uint64_t{group} * 1000;
        // Every 997th group's CSW stalls, every 1009th starts with a trigger, every 101st
        // control completion is marked.
        const bool stall = group % 997 == 996;
        // First hits: group 996 stalls, group 5 gets the trigger, group 7 the mark, each then
        // again 997, 1009 or 101 groups later.
        const std::uint16_t trigger = group % 1009 == 5 ? RECORD_TRIGGER : 0;
        const std::uint16_t marked = group % 101 == 7 ? RECORD_MARKED : 0;
        const std::uint16_t setup = RECORD_SETUP | RECORD_SETUP_DERIVED;
        const auto add = [&](ByteVector record, std::uint64_t at) {
            StoreLe<std::uint64_t>(record.data() + offsetof(PacketHeader, TimeStamp), time + at);
            out.insert(out.end(), record.begin(), record.end());
        };
        // The trigger flag goes only on the CBW request.
        add(test_support::RequestRecord(seq + 1, m_bulkOut, Cbw(group, group * 8),
                                        PipeOptions(0x02, kPipeTypeBulk, 31, trigger)),
            0);
        add(test_support::CompletionRecord(seq + 1, m_bulkOut, {},
                                           PipeOptions(0x02, kPipeTypeBulk, 31, RECORD_DIR_OUT)),
            90);
        add(test_support::RequestRecord(seq + 2, m_bulkIn, {}, PipeOptions(0x81, kPipeTypeBulk, 512)), 100);
        add(test_support::CompletionRecord(seq + 2, m_bulkIn, m_block,
                                           PipeOptions(0x81, kPipeTypeBulk, 512, RECORD_DIR_IN)),
            300);
        add(test_support::RequestRecord(seq + 3, m_bulkIn, {}, PipeOptions(0x81, kPipeTypeBulk, 13)), 310);
        // A stalled group completes with the error URB and no bytes where the CSW would be.
        add(test_support::CompletionRecord(seq + 3, stall ? m_stalled : m_bulkIn,
                                           stall ? ByteVector{} : Csw(group),
                                           PipeOptions(0x81, kPipeTypeBulk, 13, RECORD_DIR_IN)),
            400);
        add(test_support::RequestRecord(seq + 4, m_descriptor, {},
                                        PipeOptions(0, kPipeTypeControl, 18, setup)),
            500);
        // The mark goes on the control completion only, beside the setup flags.
        add(test_support::CompletionRecord(
                seq + 4, m_descriptor, m_deviceDescriptor,
                PipeOptions(0, kPipeTypeControl, 18, setup | RECORD_DIR_IN | marked)),
            600);
        add(test_support::RequestRecord(seq + 5, m_bulkIn, {}, PipeOptions(0x83, kPipeTypeInterrupt, 8)),
            700);
        add(test_support::CompletionRecord(seq + 5, m_bulkIn, m_interrupt,
                                           PipeOptions(0x83, kPipeTypeInterrupt, 8, RECORD_DIR_IN)),
            900);
    }

private:
    // m_stalled differs from m_bulkIn only in status 0xC0000004 and its 13-byte length; the
    // payloads are copied into every group.
    ByteVector m_bulkOut;
    ByteVector m_bulkIn;
    ByteVector m_stalled;
    ByteVector m_descriptor;
    ByteVector m_block;
    ByteVector m_deviceDescriptor;
    ByteVector m_interrupt;
};

}  // namespace

bool WriteListCapture(const std::filesystem::path& path, std::uint32_t packets) {
    document::CaptureInfo info;
    info.headerFlags |= document::HDR_X64;
    info.identity = {0x1209, 0xA0D4, 0x08, 0x06, 0x50};
    info.monitorStartTime = {2026, 1, 0, 4, 1, 12, 0, 0};

    document::CaptureFileWriter writer(path, document::WriteFailureReport{});
    if (!writer.Create() || !writer.ReserveHeader()) return false;
    GroupWriter groups;
    // Cleared per group but keeps its capacity, so only one group's ten records sit in memory.
    ByteVector group;
    for (std::uint32_t g = 0; g < packets / kGroup; ++g) {
        group.clear();
        groups.Append(group, g);
        // Any failed Append ends with false, before CloseWithHeader is reached.
        if (!writer.Append(group)) return false;
    }
    // The index holds 32-bit stream offsets.
    if (writer.StreamLength() > std::numeric_limits<std::uint32_t>::max()) return false;
    // The capture info reaches the file only here, after the whole stream and its 32-bit check.
    return writer.CloseWithHeader(info);
}

}  // namespace tenrec::bench
